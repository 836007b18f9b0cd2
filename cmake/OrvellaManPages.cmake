# The manual pages in docs/man: each page's installed name is the command
# its .TH line names (avi-tree.1 is aviinspect's page), not its file name.
file(GLOB ORVELLA_MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/*.1)

# out: the installed file name of page ("aviinspect.1").
function(orvella_man_page_name page out)
  file(STRINGS ${page} title REGEX "^\\.TH " LIMIT_COUNT 1)
  string(REGEX REPLACE "^\\.TH ([^ ]+) ([0-9]).*" "\\1.\\2" name "${title}")
  string(TOLOWER "${name}" name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()
