# Run with cmake -P: writes SOURCE, which defines the EmbeddedFile NAME, declared in HEADER, with the bytes of FILE.
file(READ ${FILE} hex HEX)
string(REGEX REPLACE ".." "0x\\0," bytes "${hex}")

# The leading 1 keeps the zeros at the front of the twelve digits.
file(SHA256 ${FILE} digest)
string(SUBSTRING ${digest} 0 15 digest)
math(EXPR stamp "0x${digest} % 1000000000000 + 1000000000000")
string(SUBSTRING ${stamp} 1 12 stamp)

file(WRITE ${SOURCE} "#include \"${HEADER}\"

static const unsigned char BYTES[] = {${bytes}};

constinit const EmbeddedFile ${NAME}{BYTES, \"${stamp}\"};
")
