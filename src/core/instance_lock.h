#pragma once

#include <QString>

#include <memory>

class QLockFile;

// A lock that a running player holds on its database for as long as it runs, so that other
// programs can tell it is there: the command-line tools refuse the writes the window would
// not hear of, and a second start of the player can find the first. It is a lock file beside
// the database; the system removes nothing, but a lock left by a program that crashed (its
// process is gone) counts as free and is taken over.
class InstanceLock {
public:
    // The lock of the player that uses the database at db_path.
    explicit InstanceLock(const QString &db_path);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // The lock file's path for a database.
    static QString path_for(const QString &db_path);

    // Takes the lock without waiting; true when this object holds it now (also when it
    // already did). False when another running process holds it or the file cannot be made.
    bool try_lock();
    bool is_locked() const;
    // Gives the lock up; the destructor does so too.
    void unlock();
    // The process id of the program that holds the lock (this one's while it holds it), 0
    // when that cannot be told; meaningful after try_lock.
    qint64 holder_pid() const;
    // The program file's name of another holder ("quavera-player", "quavera-cli"), empty
    // when this object holds the lock or it cannot be told.
    QString holder_program() const;

private:
    std::unique_ptr<QLockFile> _file;
};
