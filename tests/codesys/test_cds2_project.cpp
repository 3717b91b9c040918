// CODESYS V2 project files on the RAM disk: "visu_ini.xml" (symbols, recipes, settings), text
// lists and language files into language CSV files, the export files, and the page conversion
// driver (once per project, again for jump parameters, broken and zipped page files).
#include "codesys/cds2.h"
#include "codesys/cds2_client.h"
#include "codesys/cds2_export.h"
#include "codesys/cds2_project.h"
#include "codesys/cds2_texts.h"
#include "comm/html_list.h"
#include "engine/page_loading.h"
#include "foundation/heaps.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "log_capture.h"
#include "test_env.h"
#include "value_stores.h"
#include "values/containers.h"
#include "values/symbols.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The size comes from the string, so zero bytes inside zip archives are written too. The helper
// returns void because a failing ASSERT_GE returns from it; the calling test then goes on with the
// failure recorded.
void ramFile(const char *name, const std::string &bytes) {
    const int h = RA_open(name, "wb");
    ASSERT_GE(h, 0) << name;
    RA_write(bytes.data(), 1, int(bytes.size()), h);
    RA_close(h);
}

// Reads in pieces of up to 512 bytes until a read returns 0 or less. A file that can't be opened
// yields "(missing)", so a comparison with expected contents fails with a readable value instead
// of an empty one.
std::string ramText(const char *name) {
    const int h = RA_open(name, "rb");
    if (h < 0) return "(missing)";
    std::string out;
    char piece[512];
    for (int n; (n = RA_read(piece, 1, sizeof piece, h)) > 0;)
        out.append(piece, size_t(n));
    RA_close(h);
    return out;
}

class Cds2Project : public ::testing::Test {
  protected:
    // The stores and the RAM disk are emptied before the session is created, and the work memory
    // is allocated last. TearDown gives work memory and session back in the opposite order.
    void SetUp() override {
        qpt::resetValueStores();
        RA_purge(nullptr);
        HL_paramsLoaded = 1;
        CDS_createSession();
        MU_clearHeap3();
        CDS_allocWork();
    }
    // Export switch and page address are global and outlive the fixture. ExportFiles turns the
    // switch on and the project test ends with the address "4,100,21,8", so both are put back here
    // for the test that runs next.
    void TearDown() override {
        CDS_freeWork();
        CDS_destroySession();
        QP_Settings.export_en = 0;
        VM_setPagePpo("");
    }
};

TEST_F(Cds2Project, ProjectFileGivesSymbolsRecipesAndSettings) {
    // The order of the elements matters: time-format stands before use-time-formats and is
    // ignored, while the two date formats after it take effect. The names mix upper and lower
    // case, one has a leading dot, and one address carries a fifth field to be cut off.
    ramFile("visu_ini.xml", "<?xml version=\"1.0\"?>\n<visu-ini-file>\n"
                            "<time-format>HH':'mm</time-format>\n"
                            "<use-time-formats>true</use-time-formats>\n"
                            "<date-format>dd'.'MM'.'yyyy</date-format>\n<dt-format>weird</dt-format>\n"
                            "<compression>true</compression>\n<download-id>4711</download-id>\n"
                            "<variablelist>\n<variable name=\".PLC_PRG.Int\">4,0,2,1</variable>\n"
                            "<variable name=\"PLC_PRG.Str\">4,2,81,8,extra</variable>\n"
                            "<variable name=\"PLC_PRG.Real\">4,84,4,6</variable>\n"
                            "<variable name=\"CurrentVisu\">4,100,21,8</variable>\n<variable name=\"empty\"/>\n"
                            "</variablelist>\n<receiptlist>\n<name>Warm</name>\n"
                            "<variable name=\"plc_prg.int\" value=\"55\">4,0,2,1</variable>\n"
                            "<variable name=\"nowhere\" value=\"1\">bad</variable>\n</receiptlist>\n"
                            "</visu-ini-file>\n");
    CDS_Session *s = CDS_session();
    s->flags |= CDS_F_MIRROR;
    ASSERT_EQ(CDS_parseXml("visu_ini.xml", CDS_MODE_PROJECT), 0);

    // The expected attributes follow from the address. For strings the upper limit is one less
    // than the third field: 81 gives 80 and 21 gives 20. The float has blank limits.
    // ".PLC_PRG.Int" has to be found without its dot.
    const struct {
        const char *symbol, *address, *attributes;
    } kSymbols[] = {{"plc_prg.int", "4,0,2,1", "-32768;32767;int; "},
                    {"plc_prg.str", "4,2,81,8", "0;80;String; "},
                    {"plc_prg.real", "4,84,4,6", " ; ;float; "},
                    {"currentvisu", "4,100,21,8", "0;20;String; "}};
    for (const auto &k : kSymbols) {
        const TcrEntry *e = TCR_findBySymbol(k.symbol);
        // Must stop the test here, since the next lines read through the pointer.
        ASSERT_NE(e, nullptr) << k.symbol;
        EXPECT_STREQ(TCR_address(e), k.address);
        EXPECT_STREQ(e->attributes, k.attributes);
    }
    // This name occurs only in the recipe, with the text "bad" for an address, so reading a recipe
    // must not create a symbol for it.
    EXPECT_EQ(TCR_findBySymbol("nowhere"), nullptr);
    EXPECT_STREQ(VM_getPagePpo(), "4,100,21,8") << "the page engine follows the project's currentvisu";
    EXPECT_TRUE(s->flags & CDS_F_COMPRESSED);
    EXPECT_TRUE(s->flags & CDS_F_TIME_FORMATS);
    EXPECT_STREQ(s->timeFormat, "") << "a format before use-time-formats has no effect";
    EXPECT_STREQ(s->dateFormat, "date_15");
    EXPECT_STREQ(s->dateTimeFormat, "date_4") << "any other text";
    EXPECT_EQ(s->downloadId, 4711);
    // The count is asserted before the list head is followed; with an empty list there would be no
    // recipe to read.
    ASSERT_EQ(s->recipes.count, 1);
    auto *recipe = static_cast<CDS_Recipe *>(s->recipes.head->data);
    EXPECT_STREQ(recipe->name, "Warm");
    ASSERT_EQ(recipe->entries.count, 1) << "an entry without a valid address is dropped";
    // A recipe entry holds its own value text but points to a symbol table entry for the address.
    // Its name, written "plc_prg.int" here, leads to the same address as ".PLC_PRG.Int" in the
    // variable list.
    auto *entry = static_cast<CDS_RecipeEntry *>(recipe->entries.head->data);
    EXPECT_STREQ(entry->value, "55");
    EXPECT_STREQ(TCR_address(entry->entry), "4,0,2,1");
    // Called directly for patterns that the project file above doesn't contain. The element name
    // selects the kind of key, "time_" or "date_", and the pattern selects the number.
    EXPECT_STREQ(CDS2_formatKey("time-format", "HH':'mm':'ss"), "time_18");
    EXPECT_STREQ(CDS2_formatKey("dt-format", "yyyy'.'MM'.'dd HH':'mm"), "date_34");
}

TEST_F(Cds2Project, TextListsBecomeOneLanguageFilePerLanguage) {
    // 8-bit text without a byte-order mark: read through the session's code page (1252).
    ramFile("texts.xml", "<dynamic-text><header><default-language>German</default-language></header>\n"
                         "<text-list>\n<text prefix=\"Alarm\" id=\"1\"><english>Pump fails</english>"
                         "<german>Pumpe f\xE4llt aus</german></text>\n"
                         "<text prefix=\"alarm\" id=\"2\"><english>Two\r\nlines</english><german>Zwei</german></text>\n"
                         "</text-list></dynamic-text>\n");
    // A full Windows path with capitals is accepted as well as the bare name. The calls return 1
    // and then 2, yet the language files below hold each text only once.
    EXPECT_EQ(CDS2_addTextListFile("C:\\Project\\Texts.XML"), 1);
    EXPECT_EQ(CDS2_addTextListFile("texts.xml"), 2);
    CDS2_writeTexts();
    EXPECT_EQ(CDS2_languageCount(), 2);
    // Languages are numbered from 0 in the order their elements appear in a text, so english is 0
    // and german 1. CDS2_languageIndex compares case, whereas CDS2_isLanguage below accepts
    // "German.csv".
    EXPECT_EQ(CDS2_languageIndex("german.csv"), 1);
    EXPECT_EQ(CDS2_languageIndex("German.csv"), -1) << "exact names";
    EXPECT_EQ(CDS2_isLanguage("German.csv"), 1);
    EXPECT_STREQ(CDS2_defaultLanguage(), "german.csv");
    // Each text gives two rows, one keyed by prefix and id and one by the prefix alone. "Alarm"
    // and "alarm" both become ALARM. The line break inside the second text turns into a backslash
    // and an n, which keeps the row on one line.
    EXPECT_EQ(ramText("english.csv"), "\xEF\xBB\xBF"
                                      "ALARM.1;Pump fails\nALARM;Pump fails\nALARM.2;Two\\nlines\nALARM;Two\\nlines\n");
    // German gets a language code and ready-made button texts ahead of the project's own rows; the
    // English file has no such block. The single byte E4 of the source must come out as the two
    // UTF-8 bytes C3 A4.
    EXPECT_EQ(ramText("german.csv"),
              "\xEF\xBB\xBF"
              "LANG_SYMB;DE\nAcknowledge;Auswahl best\xC3\xA4tigen\nAcknowledge All;Alle best\xC3\xA4tigen\n"
              "History;Geschichte\nStop;Stopp\n"
              "ALARM.1;Pumpe f\xC3\xA4llt aus\nALARM;Pumpe f\xC3\xA4llt aus\nALARM.2;Zwei\nALARM;Zwei\n");
    EXPECT_EQ(RA_exists("texts.xml"), 0) << "the text lists are dropped once converted";

    // The first converted page takes the persistent choice when it is one of the languages.
    CO_writeValue("QP_PERCO_19", "english.csv");
    CDS2_initLanguage();
    char language[CO_VALUE_SIZE];
    // The buffer has no initial value, so the comparison below may run only after a successful
    // read.
    ASSERT_EQ(CO_readValue("$BS12_tmpLanguageIndex", language), 1);
    // Index 0 is english. The default language is german with index 1, so this result can't come
    // from the default.
    EXPECT_STREQ(language, "0");
}

TEST_F(Cds2Project, LanguageFileSectionsAfterTheFirstDigitLine) {
    // The doubled quotes around a value are removed. Inside it $N becomes a backslash and an n, $$
    // a dollar sign, $' a quote, $T two spaces, and $R nothing, while the unknown $q stays as it
    // is. With the space before $T, three spaces precede "tab". Lines without a key or without an
    // equals sign give no row.
    ramFile("lang.txt", "[english]\nskipped=before any digit line\n1\n[English]\n"
                        "HELLO=''Hello$Nworld$$ $'x$' $Ttab$R$q''\nbye=Bye\n=no key\nno value line\n"
                        "[Italiano]\nHELLO=Ciao\n");
    CDS2_setLanguageFile("lang.txt");
    CDS2_setLanguageFile("other.txt"); // the first one named stays
    CDS2_writeTexts();
    EXPECT_EQ(CDS2_languageCount(), 2);
    EXPECT_EQ(ramText("english.csv"), "\xEF\xBB\xBF"
                                      "HELLO;Hello\\nworld$ 'x'   tab$q\nBYE;Bye\n");
    // Italian receives its own ready-made rows first, as German does in the text list test, but
    // with a different set: Start is included and Stop isn't.
    EXPECT_EQ(ramText("italiano.csv"), "\xEF\xBB\xBF"
                                       "LANG_SYMB;IT\nAcknowledge;Conferma\nAcknowledge All;Conferma tutti\n"
                                       "History;Cronologia\nStart;Inizio\nHELLO;Ciao\n");
}

TEST_F(Cds2Project, ExportFiles) {
    // The exports go to a real folder, not to the RAM disk, which is why they are read back with
    // qpt::readFile instead of ramText. The quotes in the mkdir command keep a path with spaces in
    // one piece.
    const std::string folder = qpt::testDir() + "/export/";
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    QP_Settings.export_en = 1;
    STR_copy(QP_Settings.export_path, folder.c_str(), sizeof QP_Settings.export_path);
    // Five calls leave two rows. The repeated name is dropped, "MAIN_xml.zip" is turned into
    // main.xml and so is a repeat too, "page2_xml.zip" becomes page2.xml, and the bitmap isn't a
    // view.
    CDS2_addViewToList("main.xml");
    CDS2_addViewToList("main.xml");
    CDS2_addViewToList("MAIN_xml.zip");
    CDS2_addViewToList("page2_xml.zip");
    CDS2_addViewToList("picture.bmp");
    const std::string views = qpt::readFile(folder + "CDSviews.cxvl");
    // The marker line is 25 characters long with its line break, so the comparison starts at the
    // first view name.
    EXPECT_EQ(views.substr(views.find("#!-- Start XML View List\n") + 25), "main.xml\npage2.xml\n") << views;
    EXPECT_EQ(views.find("#!-- Codesys XML View List for Kestrelwork SCADA\n#!-- FormatVersion=1\n"), 0u);

    CDS2_addTrendLine("a");
    CDS2_addTrendLine("b");
    EXPECT_EQ(qpt::readFile(folder + "TrdCfg.csv"), "TRDCFG\n5\nTRDLIST_CDS\n50;100;1;\nX\n1;0;0;1.0;10;a\n2;0;0;1.0;10;b\n");

    // The row is in the file as soon as the variable is added, with the same int limits that the
    // project test expects for an address ending in "2,1".
    CDS_addVariable("plc_prg.x", "4,8,2,1");
    EXPECT_EQ(qpt::readFile(folder + "webvisu.tcr"),
              "#!-- PPO FILE GENERATED FROM CoDeSys Quillpane\nplc_prg.x;4,8,2,1;-32768;32767;int; ; ; ; ; ; ;\n");

    ramFile("alm_ini.xml", "<alarm-config><alarm-group>\n<alarm-state-var><var>.PLC_PRG.Alarm1</var></alarm-state-var>\n"
                           "<alarm-message>Overheat</alarm-message>\n</alarm-group></alarm-config>\n");
    ASSERT_EQ(CDS_parseXml("alm_ini.xml", CDS_MODE_ALARMS), 0);
    // Parsing alone isn't the last step of the alarm export; the two alarm files are compared
    // after this call.
    CDS2_finishAlarmExport();
    EXPECT_EQ(qpt::readFile(folder + "AlrCfg.csv"),
              "ALRCFG\n5\nALRLIST_CDS\n20;50;100;1;\n0;1;1;19200;8;0;1;0;\nAlarmText.csv\nX\n1;3;0;0;PLC_PRG.Alarm1\n");
    EXPECT_EQ(qpt::readFile(folder + "AlrTxt.csv"), "ALRLIST_CDS_2;Overheat\n");
    // The alarm variable lands in the file that already holds plc_prg.x, so the row is searched
    // for instead of comparing the whole text. It has no known address, and the symbol fills both
    // columns, without its leading dot but with its capitals.
    const std::string tcr = qpt::readFile(folder + "webvisu.tcr");
    EXPECT_NE(tcr.find("PLC_PRG.Alarm1;PLC_PRG.Alarm1; ; ; ; ; ; ; ; ; ;\n"), std::string::npos) << tcr;
}

// ---- The conversion driver ---------------------------------------------------------------------------

const char kPage[] = "<visualisation><size>100,80</size><element type=\"simple\"><rect>1,1,9,9</rect></element>"
                     "</visualisation>";

TEST_F(Cds2Project, PageConvertsOnceAndAgainForJumpParameters) {
    ramFile("main.xml", kPage);
    // CDS_convertPage writes the normalised name back into this buffer, so it needs the full
    // RA_NAME_SIZE: "broken" in the next test grows to "broken.teq".
    char path[RA_NAME_SIZE] = "Main.TEQ";
    ASSERT_EQ(CDS_convertPage(path), 0);
    EXPECT_STREQ(path, "main.teq");
    EXPECT_EQ(RA_exists("main.xml"), 0) << "the page file is dropped once converted";
    // The file is binary, so the strings compared with it are built with explicit lengths. Page
    // coordinates start at 0, which is why the size 100,80 is stored as 99 and 79.
    const std::string teq = ramText("main.teq");
    // Editor version 105, the page size (99, 79), the end marker.
    ASSERT_GE(teq.size(), 7u);
    EXPECT_EQ(teq.substr(0, 5), std::string("\x69\x10\x03\x18\x4F", 5));
    EXPECT_EQ(teq.substr(teq.size() - 2), std::string("\x23\xFF", 2));
    EXPECT_EQ(RA_exists("RA://main.teq"), 0);

    // Putting the page file back makes a conversion visible: it survives when main.teq is reused
    // and disappears when the page is converted.
    ramFile("main.xml", kPage);
    STR_copy(path, "main.teq", sizeof path);
    ASSERT_EQ(CDS_convertPage(path), 0);
    EXPECT_EQ(RA_exists("main.xml"), 1) << "a converted page is not converted again";

    CO_writeValue("$BS512_viewjumpparams", "(level: 5)");
    ASSERT_EQ(CDS_convertPage(path), 0);
    EXPECT_EQ(RA_exists("main.xml"), 0) << "jump parameters convert the page again";
    // The value must still exist but be empty: the conversion uses up the jump parameters.
    char pending[CO_VALUE_SIZE];
    EXPECT_TRUE(CO_readValue("$BS512_viewjumpparams", pending) && !pending[0]);
}

TEST_F(Cds2Project, BrokenOrMissingPageFailsAndLeavesNoPage) {
    qpt::LogCapture log;
    // The closing visualisation tag is missing, so the error comes only after a complete element
    // has been read.
    ramFile("broken.xml", "<visualisation><size>100,80</size><element type=\"simple\"><rect>1,1,9,9</rect>");
    char path[RA_NAME_SIZE] = "broken";
    EXPECT_EQ(CDS_convertPage(path), 404);
    EXPECT_STREQ(path, "broken.teq");
    EXPECT_EQ(RA_exists("broken.teq"), 0) << "half a page is never cached";
    EXPECT_EQ(RA_exists("RA://broken.teq"), 0);
    EXPECT_NE(log.text().find("Error while parsing CoDeSys file."), std::string::npos);

    STR_copy(path, "missing.teq", sizeof path);
    EXPECT_EQ(CDS_convertPage(path), 404);
    EXPECT_NE(log.text().find("  - File not found: missing.xml"), std::string::npos) << log.text();

    // With this flag a missing page is looked for in compressed form, and the log line changes
    // accordingly. It still names the .xml file, not the .teq that was asked for.
    CDS_session()->flags |= CDS_F_COMPRESSED;
    STR_copy(path, "gone.teq", sizeof path);
    EXPECT_EQ(CDS_convertPage(path), 404);
    EXPECT_NE(log.text().find("  - Compressed file not found: gone.xml"), std::string::npos) << log.text();
}

// A zip of the controller yields the wanted page only: no paths, no other names, never the
// engine's own files.
TEST_F(Cds2Project, ZippedPageExtractsOnlyTheWantedEntry) {
    qpt::LogCapture log;
    // Placed before the archive, which has an entry of the same name, so that overwriting would
    // show.
    ramFile("keypad.teq", "kept");
    // Only the last of the six entries matches zp.xml, and it does so regardless of case. The
    // other five account for the five refusals counted below.
    ramFile("zp_xml.zip", qpt::zipOf({{"../evil.xml", "x"},
                                     {"sub/zp.xml", "x"},
                                     {"keypad.teq", "overwritten"},
                                     {"_CODESYS_.req", "x"},
                                     {"other.xml", "x"},
                                     {"ZP.xml", kPage}}));
    CDS_session()->flags |= CDS_F_COMPRESSED;
    char path[RA_NAME_SIZE] = "zp.teq";
    ASSERT_EQ(CDS_convertPage(path), 0) << log.text();
    EXPECT_EQ(RA_exists("zp.teq"), 1);
    // The archive itself is in this list as well: it is removed once its page has been extracted.
    for (const char *name : {"../evil.xml", "evil.xml", "sub/zp.xml", "other.xml", "_CODESYS_.req", "zp_xml.zip"})
        EXPECT_EQ(RA_exists(name), 0) << name;
    EXPECT_EQ(ramText("keypad.teq"), "kept");
    EXPECT_EQ(log.count("CDS: zip entry refused"), 5u) << log.text();

    // An entry named in bytes the disk cannot match stands for the archive's page.
    ramFile("hb_xml.zip", qpt::zipOf({{"H\xE4.xml", kPage}}));
    EXPECT_EQ(CDS_fetchCompressed("hb.xml"), 1);
    EXPECT_EQ(CDS_fetchCompressed("keypad.teq"), 1) << "present already: nothing fetched";
    EXPECT_EQ(CDS_fetchCompressed("msgbox.teq"), 0) << "an engine page is never taken from a zip";
}

} // namespace
