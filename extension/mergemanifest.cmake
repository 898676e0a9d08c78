# cmake -DCOMMON=manifest.json -DOWN=manifest-BROWSER.json -DOUT=... -P mergemanifest.cmake
# Writes the common manifest with every top-level key of the browser's own
# file set on it.
file(READ ${COMMON} manifest)
file(READ ${OWN} own)
string(JSON count LENGTH "${own}")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON key MEMBER "${own}" ${i})
  string(JSON value GET "${own}" "${key}")
  string(JSON type TYPE "${own}" "${key}")
  if(type STREQUAL "STRING")
    set(value "\"${value}\"")
  endif()
  string(JSON manifest SET "${manifest}" "${key}" "${value}")
endforeach()
file(WRITE ${OUT} "${manifest}\n")
