# Writes OUT, a C++ file defining `std::string_view qm::scripting::FUNCTION()` over the text of IN.
file(READ "${IN}" text)
if(text MATCHES "\\)qm_lua\"")
  message(FATAL_ERROR "${IN} holds the raw string's closing delimiter")
endif()
file(WRITE "${OUT}" "// Generated from ${IN}; do not edit.\n#include \"scripting/builtin_modules.hpp\"\n\nnamespace qm::scripting {\n\nstd::string_view ${FUNCTION}()\n{\n    return R\"qm_lua(${text})qm_lua\";\n}\n\n} // namespace qm::scripting\n")
