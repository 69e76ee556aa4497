# The fuzz targets and the libraries each one links; shared by the libFuzzer
# build (fuzz/CMakeLists.txt) and the replay tests (tests/hardening).
set(PELK_FUZZ_TARGETS artindex readmail folder newsrc active config dbm soup artbox import replies)
set(PELK_FUZZ_DEPENDS_artindex pelk_newsdb)
set(PELK_FUZZ_DEPENDS_readmail pelk_mail)
set(PELK_FUZZ_DEPENDS_folder pelk_mail pelk_state pelk_platform)
set(PELK_FUZZ_DEPENDS_newsrc pelk_state)
set(PELK_FUZZ_DEPENDS_active pelk_newsdb)
set(PELK_FUZZ_DEPENDS_config pelk_core)
set(PELK_FUZZ_DEPENDS_dbm pelk_state)
set(PELK_FUZZ_DEPENDS_soup pelk_import)
set(PELK_FUZZ_DEPENDS_artbox pelk_news pelk_platform)
set(PELK_FUZZ_DEPENDS_import pelk_import pelk_mail)
set(PELK_FUZZ_DEPENDS_replies pelk_compose)
