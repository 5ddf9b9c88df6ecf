# One folder of src/ as a static library that may use the folders and libraries named after USES.
function(add_source_folder folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  add_library(${folder} STATIC ${sources})
  target_include_directories(${folder} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${folder} PUBLIC ${arg_USES})
  set_property(GLOBAL APPEND PROPERTY SOURCE_FOLDERS ${folder})
endfunction()

# Link rules for any library of ours that a JVM loads.
function(link_for_jvm target)
  set(exports ${PROJECT_SOURCE_DIR}/cmake/exports.map)
  # nodelete: a JVM unloads an agent whose attach failed, while the natives that it registered stay bound.
  target_link_options(${target} PRIVATE LINKER:--version-script=${exports},--no-undefined,--gc-sections,-z,nodelete)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports})
  # The host may bring another C++ runtime, so ours is private. The sanitizers need the shared one.
  if(NOT MIREVANTOR_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# Links DIRECTORY/libmirevantor.so from the objects of all source folders, less those that match WITHOUT, plus SOURCES.
function(add_agent_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DIRECTORY;WITHOUT" "SOURCES")
  get_property(folders GLOBAL PROPERTY SOURCE_FOLDERS)
  list(TRANSFORM folders REPLACE ".+" "$<TARGET_OBJECTS:\\0>" OUTPUT_VARIABLE objects)
  if(arg_WITHOUT)
    list(TRANSFORM objects REPLACE ".+" "$<FILTER:\\0,EXCLUDE,${arg_WITHOUT}>")
  endif()
  add_library(${target} SHARED ${objects} ${arg_SOURCES})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME mirevantor LIBRARY_OUTPUT_DIRECTORY ${arg_DIRECTORY}
                                             LINKER_LANGUAGE CXX)
  target_link_libraries(${target} PRIVATE ${folders})
  link_for_jvm(${target})
endfunction()

# DIRECTORY/libmirevantor.so of the other word size, which loads into a JVM and does nothing (src/inert). The compiler
# only has to emit that width: the library needs neither the C library nor the start files.
function(add_inert_agent target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DIRECTORY" "")
  if(WORD_SIZE EQUAL 64)
    set(width -m32)
  else()
    set(width -m64)
  endif()
  set(source ${PROJECT_SOURCE_DIR}/src/inert/InertAgent.cpp)
  set(library ${arg_DIRECTORY}/libmirevantor.so)
  add_custom_command(
    OUTPUT ${library}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${arg_DIRECTORY}
    COMMAND ${CMAKE_CXX_COMPILER} ${width} -std=c++20 -O2 -fPIC -shared -nostdlib -fno-exceptions
            -fno-asynchronous-unwind-tables -fno-stack-protector -Wl,-z,noexecstack -o ${library} ${source}
    DEPENDS ${source}
    COMMENT "Building the inert agent of the other word size"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${library})
endfunction()
