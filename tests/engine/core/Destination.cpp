#include <gtest/gtest.h>

#include <memory>

#include "PdfTestFile.h"
#include "engine/core/Action.h"
#include "engine/core/Destination.h"
#include "engine/core/ErrorReport.h"

namespace {

using pdftest::Parsed;

TEST(Destination, Arrays) {
    struct Case {
        const char* text;
        bool ok;
        DestinationKind kind;
        int page; // -1: a reference
        double left, bottom, right, top, zoom;
        bool changeLeft, changeTop, changeZoom;
    };
    const Case cases[] = {
        {"[3 /XYZ null 700 0]", true, DestinationKind::XYZ, 4, 0, 0, 0, 700, 0, false, true, true},
        {"[0 /XYZ 10.5]", true, DestinationKind::XYZ, 1, 10.5, 0, 0, 0, 0, true, false, false},
        {"[0 /XYZ]", true, DestinationKind::XYZ, 1, 0, 0, 0, 0, 0, false, false, false},
        {"[0 /XYZ /x 1 2]", false, DestinationKind::XYZ, 1, 0, 0, 0, 0, 0, false, false, false},
        {"[7 0 R /Fit]", true, DestinationKind::Fit, -1, 0, 0, 0, 0, 0, false, false, false},
        {"[7 0 R /FitH 500]", true, DestinationKind::FitH, -1, 0, 0, 0, 500, 0, false, false, false},
        {"[7 0 R /FitH /x]", true, DestinationKind::Fit, -1, 0, 0, 0, 0, 0, false, false, false},
        {"[7 0 R /FitBV 20]", true, DestinationKind::FitBV, -1, 20, 0, 0, 0, 0, false, false, false},
        {"[7 0 R /FitR 1 2 3 4]", true, DestinationKind::FitR, -1, 1, 2, 3, 4, 0, false, false, false},
        {"[7 0 R /FitR 0 0 612]", false, DestinationKind::FitR, -1, 0, 0, 0, 0, 0, false, false, false},
        {"[7 0 R /FitR 1 (a) 3 4]", true, DestinationKind::Fit, -1, 1, 0, 0, 0, 0, false, false, false},
        {"[7 0 R /FitV]", false, DestinationKind::XYZ, -1, 0, 0, 0, 0, 0, false, false, false},
        {"[7 0 R /Zoom]", false, DestinationKind::XYZ, -1, 0, 0, 0, 0, 0, false, false, false},
        {"[7 0 R (Fit)]", false, DestinationKind::XYZ, -1, 0, 0, 0, 0, 0, false, false, false},
        {"[(p) /Fit]", false, DestinationKind::XYZ, -1, 0, 0, 0, 0, 0, false, false, false},
        {"[0]", false, DestinationKind::XYZ, -1, 0, 0, 0, 0, 0, false, false, false},
        {"5", false, DestinationKind::XYZ, -1, 0, 0, 0, 0, 0, false, false, false},
        {"[2147483647 /Fit]", true, DestinationKind::Fit, 2147483647, 0, 0, 0, 0, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ErrorCapture errors;
        Parsed array(c.text);
        Destination d(array.get());
        ASSERT_EQ(d.isOk(), c.ok);
        if (!c.ok) {
            EXPECT_GE(errors.count(), 1u);
            continue;
        }
        EXPECT_EQ(d.kind(), c.kind);
        EXPECT_EQ(d.isPageReference(), c.page < 0);
        if (c.page >= 0) EXPECT_EQ(d.pageNumber(), c.page);
        else EXPECT_EQ(d.pageRefNum(), 7);
        EXPECT_EQ(d.left(), c.left);
        EXPECT_EQ(d.bottom(), c.bottom);
        EXPECT_EQ(d.right(), c.right);
        EXPECT_EQ(d.top(), c.top);
        EXPECT_EQ(d.zoom(), c.zoom);
        EXPECT_EQ(d.changesLeft(), c.changeLeft);
        EXPECT_EQ(d.changesTop(), c.changeTop);
        EXPECT_EQ(d.changesZoom(), c.changeZoom);
    }
}

TEST(Action, ParseByType) {
    struct Case {
        const char* text;
        bool valid;
        ActionKind kind;
        const char* detail; // file name, URI, name, named destination or type
    };
    const Case cases[] = {
        {"<< /S /GoTo /D /Chapter1 >>", true, ActionKind::goTo, "Chapter1"},
        {"<< /S /GoTo /D (Intro) >>", true, ActionKind::goTo, "Intro"},
        {"<< /S /GoTo /D [0 /Fit] >>", true, ActionKind::goTo, nullptr},
        {"<< /S /GoTo /D 5 >>", false, ActionKind::goTo, nullptr},
        {"<< /S /GoTo /D [0 /Nope] >>", false, ActionKind::goTo, nullptr},
        {"<< /S /GoToR /F (/c/dir/file.pdf) /D [0 /Fit] >>", true, ActionKind::remoteGoTo, "c:\\dir\\file.pdf"},
        {"<< /S /GoToR /F << /F (other.pdf) >> /D /Name >>", true, ActionKind::remoteGoTo, "other.pdf"},
        {"<< /S /GoToR /D /Name >>", false, ActionKind::remoteGoTo, nullptr},
        {"<< /S /Launch /F (/bin/sh) >>", true, ActionKind::launch, "\\\\bin\\sh"},
        {"<< /S /Launch /Win << /F (calc.exe) /P (-x) >> >>", true, ActionKind::launch, "calc.exe"},
        {"<< /S /Launch /Win << /P (-x) >> >>", false, ActionKind::launch, nullptr},
        {"<< /S /Launch >>", false, ActionKind::launch, nullptr},
        {"<< /S /URI /URI (http://example.com/) >>", true, ActionKind::uri, "http://example.com/"},
        {"<< /S /URI /URI /notastring >>", false, ActionKind::uri, nullptr},
        {"<< /S /Named /N /NextPage >>", true, ActionKind::named, "NextPage"},
        {"<< /S /Named /N (NextPage) >>", false, ActionKind::named, nullptr},
        {"<< /S /Movie /Annot 12 0 R >>", true, ActionKind::movie, nullptr},
        {"<< /S /Movie /T (Clip) >>", true, ActionKind::movie, "Clip"},
        {"<< /S /Movie >>", false, ActionKind::movie, nullptr},
        {"<< /S /JavaScript /JS (app.alert(1)) >>", true, ActionKind::unknown, "JavaScript"},
        {"<< /S (GoTo) /D /x >>", false, ActionKind::goTo, nullptr},
        {"[/GoTo]", false, ActionKind::goTo, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ErrorCapture errors;
        Parsed object(c.text);
        std::unique_ptr<Action> action(Action::parse(object.get()));
        ASSERT_EQ(action != nullptr, c.valid);
        if (!action) continue;
        ASSERT_EQ(action->kind(), c.kind);
        ASSERT_TRUE(action->isValid());
        const ByteString* text = nullptr;
        switch (c.kind) {
        case ActionKind::goTo: text = static_cast<GoToAction*>(action.get())->namedDestination(); break;
        case ActionKind::remoteGoTo: text = static_cast<RemoteGoToAction*>(action.get())->fileName(); break;
        case ActionKind::launch: text = static_cast<LaunchAction*>(action.get())->fileName(); break;
        case ActionKind::uri: text = static_cast<URIAction*>(action.get())->uri(); break;
        case ActionKind::named: text = static_cast<NamedAction*>(action.get())->name(); break;
        case ActionKind::movie: text = static_cast<MovieAction*>(action.get())->title(); break;
        case ActionKind::unknown: text = &static_cast<UnknownAction*>(action.get())->type(); break;
        }
        if (c.detail) {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->view(), c.detail);
        }
    }
}

TEST(Action, LaunchKeepsParametersAndMovieItsReference) {
    Parsed launch("<< /S /Launch /Win << /F (calc.exe) /P (-x) >> >>");
    std::unique_ptr<Action> a(Action::parse(launch.get()));
    ASSERT_TRUE(a);
    ASSERT_NE(static_cast<LaunchAction*>(a.get())->parameters(), nullptr);
    EXPECT_EQ(static_cast<LaunchAction*>(a.get())->parameters()->view(), "-x");

    Parsed movie("<< /S /Movie /Annot 12 3 R /T (ignored) >>");
    std::unique_ptr<Action> m(Action::parse(movie.get()));
    ASSERT_TRUE(m);
    EXPECT_EQ(static_cast<MovieAction*>(m.get())->annotationRefNum(), 12);
    EXPECT_EQ(static_cast<MovieAction*>(m.get())->annotationRefGen(), 3);

    Parsed bare("[2 /FitH 100]");
    std::unique_ptr<Action> g(Action::fromDestination(bare.get()));
    ASSERT_TRUE(g);
    ASSERT_NE(static_cast<GoToAction*>(g.get())->destination(), nullptr);
    EXPECT_EQ(static_cast<GoToAction*>(g.get())->destination()->pageNumber(), 3);
    ErrorCapture errors;
    Parsed number("42");
    EXPECT_EQ(Action::fromDestination(number.get()), nullptr);
}

TEST(Action, FileSpecificationNames) {
    struct Case {
        const char* text;
        const char* name; // null: no name
    };
    const Case cases[] = {
        {"(/c/dir/file)", "c:\\dir\\file"},
        {"(/c)", "c:"},
        {"(/server/share/f)", "\\\\server\\share\\f"},
        {"(/file)", "\\file"},
        {"(//host/f)", "\\host\\f"},
        {"(a\\\\/b)", "a/b"},
        {"(dir/sub/f.pdf)", "dir\\sub\\f.pdf"},
        {"<< /DOS (A:\\\\X.PDF) /F (/a/x.pdf) >>", "A:\\X.PDF"},
        {"<< /F (x.pdf) >>", "x.pdf"},
        {"<< /UF (x.pdf) >>", nullptr},
        {"/name", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ErrorCapture errors;
        Parsed object(c.text);
        std::unique_ptr<ByteString> name(fileSpecificationName(object.get()));
        if (!c.name) {
            EXPECT_EQ(name, nullptr);
            EXPECT_EQ(errors.count(), 1u);
            continue;
        }
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->view(), c.name);
    }
}

} // namespace
