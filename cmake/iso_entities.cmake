# Writes the table of the ISO 8879 character entities, as XML, from the entity sets
# that Debian's docbook-xml ships (ent/ISO*.ent): one line {"name", 0xCODE}, for each
# entity whose value is one character reference, sorted by name. Where two sets
# declare a name, the first declaration counts, as in XML. The entities that XML
# predefines (amp, lt) are left out: the parser has them.
#
#   cmake -DENT_DIR=DIR -DOUT=FILE -P iso_entities.cmake
file(GLOB sets "${ENT_DIR}/ISO*.ent")
list(SORT sets)
if(NOT sets)
  message(FATAL_ERROR "no ISO entity sets (ISO*.ent) in ${ENT_DIR}")
endif()
set(names "")
set(lines "")
foreach(set_file IN LISTS sets)
  file(STRINGS "${set_file}" declarations REGEX "^<!ENTITY[ \t]")
  foreach(declaration IN LISTS declarations)
    if(declaration MATCHES "^<!ENTITY[ \t]+([A-Za-z0-9.]+)[ \t]+\"&#x([0-9A-Fa-f]+);\"")
      set(name "${CMAKE_MATCH_1}")
      set(code "${CMAKE_MATCH_2}")
      list(FIND names "${name}" seen)
      if(seen EQUAL -1)
        list(APPEND names "${name}")
        list(APPEND lines "{\"${name}\", 0x${code}},")
      endif()
    endif()
  endforeach()
endforeach()
list(SORT lines)
list(LENGTH lines count)
string(REPLACE ";" "\n" body "${lines}")
file(WRITE "${OUT}.tmp" "// Made from the ISO entity sets in ${ENT_DIR} when building; not to be edited.\n${body}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
message(STATUS "ISO entities: ${count}")
