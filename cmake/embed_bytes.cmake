# Writes OUT, a C++ file defining `std::span<const std::uint8_t> NAMESPACE::FUNCTION()` over the bytes of
# IN, after including INCLUDE (the header that declares the function; none when empty). Run by
# qm_embed_bytes (QmModule.cmake) in script mode: cmake -DIN=... -DOUT=... -DNAMESPACE=... -DFUNCTION=...
# [-DINCLUDE=...] -P embed_bytes.cmake.
foreach(required IN ITEMS IN OUT NAMESPACE FUNCTION)
  if(NOT ${required})
    message(FATAL_ERROR "embed_bytes.cmake: ${required} is not set")
  endif()
endforeach()
file(READ "${IN}" hex HEX)
if(hex STREQUAL "")
  message(FATAL_ERROR "embed_bytes.cmake: ${IN} is empty (a C++ array has at least one element)")
endif()
# 16 bytes a line; the line's pattern runs over the hex text once, then each byte gets its prefix.
string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])" "\\1\n" lines "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${lines}")
set(include_line "#include <cstdint>\n#include <span>\n")
if(INCLUDE)
  set(include_line "#include \"${INCLUDE}\"\n\n${include_line}")
endif()
file(WRITE "${OUT}" "// Generated from ${IN}; do not edit.\n${include_line}\nnamespace ${NAMESPACE} {\n\nnamespace {\nconstexpr std::uint8_t kBytes[] = {\n${bytes}};\n}\n\nstd::span<const std::uint8_t> ${FUNCTION}()\n{\n    return kBytes;\n}\n\n} // namespace ${NAMESPACE}\n")
