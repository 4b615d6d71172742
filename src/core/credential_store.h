#pragma once

#include <QString>

#include <chrono>
#include <functional>

class QObject;

// The operating system's credential store (Secret Service, Keychain, Credential Manager),
// one entry per user name under the application's service name.
//
// Every request runs on one thread of the store's own, one after the other, and gets an
// answer within a few seconds: a keyring that does not answer in time (an unlock prompt
// nobody answers) is given up on, and its late answer is dropped there. No form spins an
// event loop in the caller. The thread starts on first use once the application object
// exists, and ends when that object is destroyed, after the requests still queued have
// been answered (or the deadline passed).
namespace credential_store {

inline constexpr char SERVICE_NAME[] = "Quavera Player";

struct Result {
    bool ok = false;  // the store answered (a missing entry is ok with an empty value)
    QString value;
    QString error;  // the store's own message when !ok; never holds the secret
};

using Callback = std::function<void(const Result &)>;

// Blocking forms, for background threads: they wait for the answer (at most the
// deadline) without running an event loop. On the GUI thread use the forms below.
Result read_password(const QString &username);
Result write_password(const QString &username, const QString &password);
Result delete_password(const QString &username);

// Non-blocking forms. The call returns at once; `callback` then runs once on the thread
// of `context`, and never when `context` is gone by then. A null `context` runs the
// callback on the store's thread, where it must be short and must not wait for the store.
void read_password_async(const QString &username, QObject *context, Callback callback);
void write_password_async(const QString &username, const QString &password, QObject *context,
                          Callback callback);
void delete_password_async(const QString &username, QObject *context, Callback callback);

// Makes the entry of `username` hold `password` (an empty password deletes the entry),
// skipping the keyring when the entry is already known to hold it: known from an answer
// this process got for that entry (a read, write or delete).
void store_password_async(const QString &username, const QString &password, QObject *context,
                          Callback callback);

// Waits, without an event loop, until every request made before the call has been
// answered or given up on; at most the deadline. True when nothing is left pending.
bool finish_pending();

// Answers what is queued (as finish_pending) and ends the store's thread; the next request
// starts it again. Runs by itself when the application object is destroyed.
void shut_down();

// Seams for tests.
namespace testing {

// How long a request waits for the keyring before it is given up on (normally 5 s).
void set_deadline(std::chrono::milliseconds deadline);

struct Counters {
    int keyring_calls = 0;  // jobs handed to the keyring
    int late_answers = 0;   // answers that came after their request was given up on
};
Counters counters();

}  // namespace testing

}  // namespace credential_store
