# The window scales itself for each monitor's DPI (GetDpiForWindow,
# WM_DPICHANGED), which Windows 10 brought: its folder asks for the Windows 10
# API level, whatever the level the rest of the build asks for.
get_directory_property(zembrel_definitions COMPILE_DEFINITIONS)
list(FILTER zembrel_definitions EXCLUDE REGEX "^(_WIN32_WINNT|WINVER)=")
list(APPEND zembrel_definitions _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)
list(REMOVE_DUPLICATES zembrel_definitions)
set_directory_properties(PROPERTIES COMPILE_DEFINITIONS "${zembrel_definitions}")
