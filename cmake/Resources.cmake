# Binary resources embedded into the library. The typefaces are installed from the npm registry
# by scripts/setup.sh into third_party/fonts; when they are absent the look falls back to a
# system face and the build still succeeds.
set(BRIMVALE_RESOURCE_FILES "")
file(GLOB BRIMVALE_FONT_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/third_party/fonts/*.ttf)
list(APPEND BRIMVALE_RESOURCE_FILES ${BRIMVALE_FONT_FILES})

if(BRIMVALE_RESOURCE_FILES)
    juce_add_binary_data(BrimvaleResources
        HEADER_NAME BrimvaleResources.h
        NAMESPACE BrimvaleResources
        SOURCES ${BRIMVALE_RESOURCE_FILES})
    set_target_properties(BrimvaleResources PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_libraries(Brimvale PRIVATE BrimvaleResources)
    target_compile_definitions(Brimvale PUBLIC BRIMVALE_HAS_RESOURCES=1)
    target_include_directories(Brimvale PUBLIC $<TARGET_PROPERTY:BrimvaleResources,INTERFACE_INCLUDE_DIRECTORIES>)
else()
    target_compile_definitions(Brimvale PUBLIC BRIMVALE_HAS_RESOURCES=0)
endif()
