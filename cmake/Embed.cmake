# Writes IN as a byte array named orrindal_asset_<ID> with its size, into OUT.
file(READ "${IN}" _hex HEX)
string(LENGTH "${_hex}" _len)
math(EXPR _size "${_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
file(WRITE "${OUT}" "#include <cstddef>\nextern const unsigned char orrindal_asset_${ID}[] = {${_bytes}};\nextern const std::size_t orrindal_asset_${ID}_size = ${_size};\n")
