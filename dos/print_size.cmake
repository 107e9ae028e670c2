# Prints the size of a built .COM, in the benchmarks' "name: value unit" form.
file(SIZE ${FILE} size)
get_filename_component(name ${FILE} NAME)
message("${name}: ${size} bytes")
