// A folder for the SFTP listing's tests, and the check that a listing read
// through SFTP is the local one where SFTP can tell.
#pragma once

#include <string>

#include "compare/listing.h"

// Makes dir/top: regular files (one read-only, one hidden), names with
// blanks, a newline and bytes that are not UTF-8, a sub-folder with a file
// and a folder of its own, links to a file, to a folder, to nothing and to
// themselves; fixed modification times. Returns dir/top (its parent is
// dir, which nothing else changes while the test runs).
std::string MakeSftpFixture(const std::string& dir);

// Expects far (read through SFTP) to hold the entries of local with the
// same kinds, sizes and seconds, and the same names listed in the same
// order; nanoseconds, change times and identities are not compared (far
// has none: 0, or with numbered, device 0 and a number of its own for each
// folder).
void ExpectSameListing(const FolderSnapshot& local, const FolderSnapshot& far,
                       bool numbered = false);
