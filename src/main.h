#pragma once

// zorva-cli: answers --help and --version or runs the menus, and ends the
// process.
[[noreturn]] void RunZorvaCli(int argc, char** argv);
