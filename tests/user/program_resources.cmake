# The program's own compiled resources, for the dialog manager's tests against real templates.
get_property(VELLOC_RES_FILE GLOBAL PROPERTY VELLOC_RES_FILE)
if(TARGET user_tests AND VELLOC_RES_FILE AND TARGET velloc_res_file)
  target_compile_definitions(user_tests PRIVATE VELLOC_RES_FILE="${VELLOC_RES_FILE}")
  add_dependencies(user_tests velloc_res_file)
endif()
