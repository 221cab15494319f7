# Build-time product data: XML object descriptions compiled into object data, and static libraries
# that hold an embedded resource table. Nothing these functions make is checked in.

# glent_compile_object_data(<out-var> <source.xml> [OUTPUT <file>])
# Compiles <source.xml> (relative paths are taken from the current source folder) with
# glent_objcompiler whenever the source or the compiler changes, and sets <out-var> in the caller
# to the compiled file: <OUTPUT> (relative to the current binary folder) or, by default,
# <current binary folder>/objdata/<source file name>.bin. Use the result in the same folder's
# CMakeLists.txt (a custom command's output is known only there), e.g. as a RESOURCES file of
# glent_resource_library.
function(glent_compile_object_data out_var source)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "OUTPUT" "")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "glent_compile_object_data: unexpected arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE
             OUTPUT_VARIABLE source_path)
  if(ARG_OUTPUT)
    cmake_path(ABSOLUTE_PATH ARG_OUTPUT BASE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} NORMALIZE
               OUTPUT_VARIABLE output)
  else()
    cmake_path(GET source_path FILENAME file_name)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/objdata/${file_name}.bin)
  endif()
  cmake_path(GET output PARENT_PATH output_dir)
  file(MAKE_DIRECTORY ${output_dir})
  add_custom_command(OUTPUT ${output}
    COMMAND glent_objcompiler ${source_path} -o ${output}
    DEPENDS ${source_path} glent_objcompiler
    COMMENT "Compiling object data ${source}"
    VERBATIM)
  set(${out_var} ${output} PARENT_SCOPE)
endfunction()

# glent_data_block(<out-var> ID <four letters> (STRING <text> | PAYLOAD <file>) OUTPUT <file>)
# Writes one compressed data block with glent_datablock whenever the text, the payload file or the
# writer changes (the form of application data items and their embedded defaults): STRING stores
# a UTF-8 text as a stream string (a "dstr" payload), PAYLOAD a file's bytes as they are. OUTPUT
# is relative to the current binary folder. Sets <out-var> in the caller to the output file; use it
# in the same folder's CMakeLists.txt, e.g. as a RESOURCES file of glent_resource_library.
function(glent_data_block out_var)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "ID;STRING;PAYLOAD;OUTPUT" "")
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_ID OR NOT ARG_OUTPUT OR
     (DEFINED ARG_STRING AND DEFINED ARG_PAYLOAD) OR (NOT DEFINED ARG_STRING AND NOT DEFINED ARG_PAYLOAD))
    message(FATAL_ERROR "glent_data_block: needs ID, OUTPUT and one of STRING or PAYLOAD")
  endif()
  cmake_path(ABSOLUTE_PATH ARG_OUTPUT BASE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} NORMALIZE OUTPUT_VARIABLE output)
  cmake_path(GET output PARENT_PATH output_dir)
  file(MAKE_DIRECTORY ${output_dir})
  if(DEFINED ARG_STRING)
    # The text is a file of its own, so that changing it reruns the writer.
    set(text_file ${output}.txt)
    set(previous "")
    if(EXISTS ${text_file})
      file(READ ${text_file} previous)
    endif()
    if(NOT previous STREQUAL ARG_STRING)
      file(WRITE ${text_file} "${ARG_STRING}")
    endif()
    set(source_args --string "${ARG_STRING}")
    set(depends ${text_file})
  else()
    cmake_path(ABSOLUTE_PATH ARG_PAYLOAD BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE
               OUTPUT_VARIABLE payload)
    set(source_args --payload ${payload})
    set(depends ${payload})
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND glent_datablock --id ${ARG_ID} ${source_args} --output ${output}
    DEPENDS ${depends} glent_datablock
    COMMENT "Writing data block ${ARG_OUTPUT}"
    VERBATIM)
  set(${out_var} ${output} PARENT_SCOPE)
endfunction()

# glent_resource_library(<target> SYMBOL <symbol>
#                        [OBJECT_DATA <name> <source.xml> ...]
#                        [RESOURCES <name> <file> ...]
#                        [DEPENDS <target> ...])
# A static library <target> that defines the resource table
#     extern const kep::CResourceTableEntry <symbol>[];
# declared in the generated header "<symbol>.h" (on the library's public include path). Each
# OBJECT_DATA pair compiles an XML source with glent_compile_object_data and embeds the result
# under <name>; each RESOURCES pair embeds a file as it is (a relative path is taken from the
# current source folder; generator expressions are allowed). The table is regenerated whenever a
# listed file changes. Files made by custom commands of other folders need their targets in
# DEPENDS. Names are 8-bit texts without line breaks or ';'.
function(glent_resource_library target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "SYMBOL" "OBJECT_DATA;RESOURCES;DEPENDS")
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_SYMBOL)
    message(FATAL_ERROR "glent_resource_library(${target}): needs SYMBOL <symbol>; unexpected: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  foreach(kind OBJECT_DATA RESOURCES)
    list(LENGTH ARG_${kind} count)
    math(EXPR odd "${count} % 2")
    if(odd)
      message(FATAL_ERROR "glent_resource_library(${target}): ${kind} takes pairs of <name> <file>")
    endif()
  endforeach()

  set(names)
  set(files)
  while(ARG_OBJECT_DATA)
    list(POP_FRONT ARG_OBJECT_DATA name source)
    glent_compile_object_data(compiled ${source})
    list(APPEND names ${name})
    list(APPEND files ${compiled})
  endwhile()
  while(ARG_RESOURCES)
    list(POP_FRONT ARG_RESOURCES name file)
    if(NOT file MATCHES "^\\$<" AND NOT IS_ABSOLUTE "${file}")
      set(file ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    endif()
    list(APPEND names ${name})
    list(APPEND files ${file})
  endwhile()

  set(manifest_content "")
  foreach(name file IN ZIP_LISTS names files)
    string(APPEND manifest_content "${name}\n${file}\n")
  endforeach()

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(manifest ${dir}/manifest.txt)
  set(source ${dir}/${ARG_SYMBOL}.cpp)
  set(header ${dir}/${ARG_SYMBOL}.h)
  file(GENERATE OUTPUT ${manifest} CONTENT "${manifest_content}")
  add_custom_command(OUTPUT ${source} ${header}
    COMMAND glent_embed --symbol ${ARG_SYMBOL} --manifest ${manifest} --source ${source} --header ${header}
    DEPENDS ${manifest} ${files} glent_embed
    COMMENT "Generating resource table ${ARG_SYMBOL}"
    VERBATIM)

  add_library(${target} STATIC ${source} ${header})
  target_include_directories(${target} PUBLIC ${dir})
  target_link_libraries(${target} PUBLIC glent_options)
  if(ARG_DEPENDS)
    add_dependencies(${target} ${ARG_DEPENDS})
  endif()
endfunction()

# glent_font(<list-var> <name>)
# Builds the font file of the description gfx/fonts/<name>.txt (relative to the current source
# folder) with glent_fontbuild whenever the description or the builder changes, and appends the
# pair "../../../Gfx/Fonts/<name>.fnt" <file> to the list <list-var> in the caller, ready for the
# RESOURCES of glent_resource_library in the same folder.
function(glent_font list_var name)
  set(description ${CMAKE_CURRENT_SOURCE_DIR}/gfx/fonts/${name}.txt)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/gfx/fonts/${name}.fnt)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/gfx/fonts)
  add_custom_command(OUTPUT ${output}
    COMMAND glent_fontbuild --description ${description} --font-dir ${GLENT_DEJAVU_DIR} --output ${output}
    DEPENDS ${description} glent_fontbuild
    COMMENT "Building font ${name}"
    VERBATIM)
  set(${list_var} ${${list_var}} "../../../Gfx/Fonts/${name}.fnt" ${output} PARENT_SCOPE)
endfunction()

# glent_image_set(<list-var> <name>)
# Builds the image-set file of the description gfx/imagesets/<name>.txt (relative to the current
# source folder; its pictures beside it) with glent_isbuild whenever the description, a file of
# that folder or the builder changes, and appends the pair "../../../Gfx/Imagesets/<name>.is"
# <file> to the list <list-var> in the caller, ready for the RESOURCES of glent_resource_library.
function(glent_image_set list_var name)
  set(folder ${CMAKE_CURRENT_SOURCE_DIR}/gfx/imagesets)
  set(description ${folder}/${name}.txt)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/gfx/imagesets/${name}.is)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/gfx/imagesets)
  file(GLOB pictures CONFIGURE_DEPENDS ${folder}/*.pgm ${folder}/*.ppm)
  add_custom_command(OUTPUT ${output}
    COMMAND glent_isbuild --description ${description} --font-dir ${GLENT_DEJAVU_DIR} --output ${output}
    DEPENDS ${description} ${pictures} glent_isbuild
    COMMENT "Building image set ${name}"
    VERBATIM)
  set(${list_var} ${${list_var}} "../../../Gfx/Imagesets/${name}.is" ${output} PARENT_SCOPE)
endfunction()
