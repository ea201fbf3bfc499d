# Per-test properties beyond the defaults set in CMakeLists.txt.

# The records tests run in a zone east of UTC without daylight saving, so that local and UTC
# times differ by a fixed five hours.
if(TEST unit_records)
    set_tests_properties(unit_records PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=Asia/Karachi;LC_ALL=C.UTF-8")
endif()

# The contact-lens form's expiry date is sent as the picked day's local midnight in UTC: its
# tests run east of UTC, where that is the day before.
foreach(t unit_contact_lens_form ui_contact_lens_form)
    if(TEST ${t})
        set_tests_properties(${t} PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=Asia/Karachi;LC_ALL=C.UTF-8")
    endif()
endforeach()

# The repair figures count the backend's local day: five hours east of UTC, it is not UTC's.
if(TEST server_repair_routes)
    set_tests_properties(server_repair_routes PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=Asia/Karachi;LC_ALL=C.UTF-8")
endif()
