# cmake -DFILE=<file> -DOUTPUT=<record> -P record-sha256.cmake
# Writes the SHA-256 of FILE, in hex, as the one line of OUTPUT.
file(SHA256 "${FILE}" hash)
file(WRITE "${OUTPUT}" "${hash}\n")
