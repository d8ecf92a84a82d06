#pragma once

#include "bridge.h"

namespace wendox {

// The `fs` commands a client needs: write_file, read_file, exists, mkdir,
// remove, rename, stat, and a file written in parts (create, write, then
// `resources|close`). The bridge has already checked and normalised every path
// argument (path, oldPath, newPath); the handlers use exactly those, never
// follow a symbolic link when they open a file, and do the work on a worker
// thread.
//
//   write_file {path, data, options: {append, create (default true), createNew}}
//   read_file {path} -> bytes
//   exists {path} -> bool
//   mkdir {path, options: {recursive}}
//   remove {path, options: {recursive}}
//   rename {oldPath, newPath}
//   stat {path} -> {isFile, isDirectory, isSymlink, size, mtime, atime, mode, readonly}
//   create {path} -> handle of a new file that will take the place of path
//   write {rid, data} -> bytes written, appended to the handle's file
//   resources|close {rid, discard}: puts the handle's file in place of its path,
//                                   or with discard removes it
//
// A file is replaced whole or not at all: write_file (unless it appends or
// creates only new files) and create write a temporary file beside the target,
// flush it to disk and rename it over the target, so a failure at any point
// leaves the old file as it was and no temporary behind. Handles that are never
// closed are discarded with the plugin.
//
// Files created below the application data folder are readable by their owner
// only; files elsewhere (a path the user chose) get the usual permissions, and
// a replaced file keeps the permissions it had.
struct FsPlugin {
    CommandHandlers fs;
    CommandHandlers resources;
};
FsPlugin fsPlugin(QString appDataDir);

} // namespace wendox
