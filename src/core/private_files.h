#pragma once

#include <QString>

// The program's own files hold the library, the log and the settings with the AcoustID key:
// like ssh and gpg, it keeps them to the user whatever the umask says.
namespace private_files {

// Makes the folder (with missing parents) and gives it to the user alone (0700); false when
// it could not be made.
bool make_private_folder(const QString &folder);

// Gives an existing file to the user alone (0600); nothing when it does not exist.
void make_private_file(const QString &path);

// ~/.quavera made 0700 and the files the program keeps there (the database with its journal
// files and upgrade copies, the log and its older part) and the settings file 0600: run at
// start, so the files of an earlier version are tightened too.
void tighten_program_files();

}  // namespace private_files
