#pragma once

namespace ctl {

// zorvactl: runs the command `argv` asks for and ends the process with its
// exit status.
[[noreturn]] void Main(int argc, char** argv);

}  // namespace ctl
