#pragma once

#include "bridge.h"

namespace wendox {

// The `fs` commands a client needs: write_file, read_file, exists, mkdir,
// remove, rename, stat. The bridge has already checked and normalised every
// path argument (path, oldPath, newPath); the handlers use exactly those, never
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
//
// Files created below the application data folder are readable by their owner
// only; files elsewhere (a path the user chose) get the usual permissions.
CommandHandlers fsPlugin(QString appDataDir);

} // namespace wendox
