cmake_policy(SET CMP0057 NEW)
# Writes a GResource description of the built pages and the application's
# resources, then compiles it to C. Run at build time with:
#   -DDIST_DIR= -DICONS_DIR= -DXML= -DOUTPUT= -DCOMPILER=
file(GLOB_RECURSE pages RELATIVE ${DIST_DIR} ${DIST_DIR}/*)
if(NOT "index.html" IN_LIST pages OR NOT "prompt.html" IN_LIST pages)
  message(FATAL_ERROR "The built pages are missing from ${DIST_DIR}")
endif()
file(GLOB icons RELATIVE ${ICONS_DIR} ${ICONS_DIR}/*.png)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/app/quillo\">\n")
foreach(page ${pages})
  string(APPEND xml "    <file alias=\"ui/${page}\">${DIST_DIR}/${page}</file>\n")
endforeach()
foreach(icon ${icons})
  string(APPEND xml "    <file alias=\"icons/${icon}\">${ICONS_DIR}/${icon}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")
file(WRITE ${XML}.new "${xml}")
file(COPY_FILE ${XML}.new ${XML} ONLY_IF_DIFFERENT)
execute_process(
  COMMAND ${COMPILER} --target=${OUTPUT} --generate-source --c-name quillo_assets
          --manual-register ${XML}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "glib-compile-resources failed")
endif()
