// The passes over the whole tree: each folder of the tree's rows taken as
// the one-level pass takes a pair of folders, the folders one after the
// other in the tree's order, the outcomes summed. An export keeps each
// file's path below the folder it copies into.
#pragma once

#include <cstdint>

#include "actions/pass_table.h"
#include "compare/tree_scan.h"
#include "runtime/memory/str_desc.h"

// Runs the pass's count (count_only) or copy over every folder of tree (left
// and right are the compared folders' texts). An export's copy makes the
// folders it needs below target, one component at a time and never through
// a link, and copies each folder's files into its own folder there. The
// rows of the pass's kind over the whole tree; kExportFailed when a count
// could not compare a file (its problem in outcome's failures). outcome
// sums every folder's; a cancel stops at the folder it lands in.
std::uint32_t RunTreePass(const PassEntry& pass, bool count_only, StrDesc target, StrDesc left,
                          StrDesc right, TreeScan* tree, const PassListener* listener,
                          PassOutcome* outcome);
