# Per-test properties beyond the defaults of add_app_test.

# The records tests run in a zone east of UTC without daylight saving, so that local and UTC
# times differ by a fixed five hours.
if(TEST unit_records)
    set_tests_properties(unit_records PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=Asia/Karachi;LC_ALL=C.UTF-8")
endif()
