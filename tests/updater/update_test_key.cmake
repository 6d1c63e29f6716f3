# Writes the test update key of the build tree (IN, base64 text) as a C string literal into OUT.
file(READ "${IN}" key)
string(STRIP "${key}" key)
file(WRITE "${OUT}.part" "\"${key}\"\n")
file(RENAME "${OUT}.part" "${OUT}")
