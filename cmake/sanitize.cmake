# Sanitizer and fuzzing builds of the whole tree: libraries, tests, tools and
# the program itself are instrumented alike.
#
#   -DZORVA_SANITIZE=address,undefined   AddressSanitizer and UBSan
#   -DZORVA_SANITIZE=thread              ThreadSanitizer
#   -DZORVA_FUZZ=ON                      libFuzzer targets in fuzz/ (clang only)
#
# Undefined behaviour stops the program at the first report, so a test that
# meets one fails instead of printing a line nobody reads.
set(ZORVA_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread")
option(ZORVA_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)

if(ZORVA_SANITIZE)
  add_compile_options(-fsanitize=${ZORVA_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${ZORVA_SANITIZE})
  if(ZORVA_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

if(ZORVA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZORVA_FUZZ needs clang (libFuzzer); configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # Coverage feedback from every library the targets reach; the targets
  # themselves link libFuzzer's driver (fuzz/CMakeLists.txt).
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
