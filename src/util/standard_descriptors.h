#pragma once

namespace util {

/// Opens /dev/null in place of a closed standard input, output or error. A
/// program started with one of them closed would find its first own
/// descriptor (the settings file, a socket) in that place, and write its
/// output into it. Called first thing in main, before anything opens a
/// descriptor; no static initialiser of the programs does.
void OpenMissingStandardDescriptors();

}  // namespace util
