# Embedded assets: each set becomes one generated source (sorted table + .incbin of its blob)
# in vantry_hn_core. The generator writes a depfile naming every file and folder it read, so an
# edit, addition or removal in one set regenerates and recompiles that set alone.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(VANTRY_HN_ASSETS_SCRIPT ${PROJECT_SOURCE_DIR}/scripts/gen/embed_assets.py)
set(VANTRY_HN_ASSETS_OUT ${CMAKE_CURRENT_BINARY_DIR}/generated/assets)
set(VANTRY_HN_NODE_MODULES ${PROJECT_SOURCE_DIR}/node_modules)

# vantry_hn_embed_assets(SET ROOT [PACKAGE_JSON FILE]): the files of SET lie under ROOT; an npm
# set names its package.json, whose version the embedded manifest records.
function(vantry_hn_embed_assets set root)
  cmake_parse_arguments(ARG "" "PACKAGE_JSON" "" ${ARGN})
  set(out ${VANTRY_HN_ASSETS_OUT})
  set(args --set ${set} --root ${root} --out-dir ${out})
  set(deps ${VANTRY_HN_ASSETS_SCRIPT})
  if(ARG_PACKAGE_JSON)
    if(NOT EXISTS ${ARG_PACKAGE_JSON})
      message(FATAL_ERROR "assets: ${ARG_PACKAGE_JSON} is missing; run scripts/setup "
                          "(it installs the npm packages pinned by package-lock.json)")
    endif()
    list(APPEND args --package-json ${ARG_PACKAGE_JSON})
    list(APPEND deps ${ARG_PACKAGE_JSON})
  endif()
  add_custom_command(
    OUTPUT ${out}/${set}.cpp ${out}/${set}.bin
    COMMAND ${Python3_EXECUTABLE} ${VANTRY_HN_ASSETS_SCRIPT} ${args}
    DEPENDS ${deps}
    DEPFILE ${out}/${set}.d
    COMMENT "Embedding assets: ${set}"
    VERBATIM)
  target_sources(vantry_hn_core PRIVATE ${out}/${set}.cpp)
  # The object holds the blob's bytes through .incbin, which the compiler's own dependency
  # scan does not see.
  set_source_files_properties(${out}/${set}.cpp PROPERTIES OBJECT_DEPENDS ${out}/${set}.bin)
endfunction()

vantry_hn_embed_assets(fonts ${PROJECT_SOURCE_DIR}/assets/fonts)
vantry_hn_embed_assets(tabler-icons ${VANTRY_HN_NODE_MODULES}/@tabler/icons
  PACKAGE_JSON ${VANTRY_HN_NODE_MODULES}/@tabler/icons/package.json)
vantry_hn_embed_assets(ai-icons ${PROJECT_SOURCE_DIR}/assets/icons/ai-icons)
vantry_hn_embed_assets(radix-icons ${PROJECT_SOURCE_DIR}/assets/icons/radix-icons)
vantry_hn_embed_assets(lucide-icons ${VANTRY_HN_NODE_MODULES}/lucide-static
  PACKAGE_JSON ${VANTRY_HN_NODE_MODULES}/lucide-static/package.json)

# The asset tests parse every SVG with expat, open every font with FreeType and compare every
# asset with the file it was built from.
if(TARGET vantry_hn_assets_tests)
  find_package(Freetype REQUIRED)
  find_package(EXPAT REQUIRED)
  target_link_libraries(vantry_hn_assets_tests PRIVATE Freetype::Freetype EXPAT::EXPAT)
  target_compile_definitions(vantry_hn_assets_tests PRIVATE
    VANTRY_HN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
