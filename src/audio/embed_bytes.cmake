# Writes OUT, a C++ file defining `std::span<const std::uint8_t> qm::audio::FUNCTION()` over the bytes of IN.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_length)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}" "// Generated from ${IN}; do not edit.\n#include \"audio/metronome.hpp\"\n\nnamespace qm::audio {\n\nnamespace {\nconstexpr std::uint8_t kBytes[] = {\n${bytes}};\n}\n\nstd::span<const std::uint8_t> ${FUNCTION}()\n{\n    return kBytes;\n}\n\n} // namespace qm::audio\n")
