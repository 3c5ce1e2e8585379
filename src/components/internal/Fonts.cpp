#include "components/internal/Fonts.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QString>

#include <fontconfig/fontconfig.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#include "core/StartupTrace.h"

namespace {

// The window's fonts are Tahoma and MS Sans Serif, which Debian does not ship; these free
// faces from Debian's packages stand in for them (docs/behaviour.md says why each was
// chosen).
struct Substitute {
    std::string_view DesignFamily;
    const char* Family;
};

constexpr Substitute Substitutes[] = {
    // fonts-wine's Tahoma look-alike, with the same widths and Turkish letters.
    {"Tahoma", "Tahoma"},
    // fonts-dejavu-extra: proportional, bold titles fit their bands, and at 11 pixels its
    // line is 13 pixels high, the line height the window's layout is measured in.
    {"MS Sans Serif", "DejaVu Sans Condensed"},
};

struct FaceFile {
    const char* Path;
    bool UseWindowsLineMetrics;
};

constexpr FaceFile FaceFiles[] = {
    {"/usr/share/wine/fonts/tahoma.ttf", true},
    {"/usr/share/wine/fonts/tahomabd.ttf", true},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf", false},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf", false},
};

std::uint32_t ReadBig(const QByteArray& Data, qsizetype Offset, int Bytes) {
    std::uint32_t Value = 0;
    for (int Index = 0; Index < Bytes; ++Index) {
        Value = (Value << 8) | static_cast<unsigned char>(Data[Offset + Index]);
    }
    return Value;
}

// fonts-wine's Tahoma carries bitmap strikes for 8 to 16 pixels and asks for its typographic
// line metrics, so Qt gives it a 13-pixel line at 13 pixels. The value fields are sized
// and placed for the face's full ascent and descent (usWinAscent, usWinDescent): a
// 16-pixel line, with the figures in the middle of their cells. This copy hides the strikes
// (EBLC/EBDT) and clears the flag (USE_TYPO_METRICS in the OS/2 table), so Qt takes those
// line metrics.
// Data that does not look like a TrueType file is left as it is.
void UseWindowsLineMetrics(QByteArray& Data) {
    constexpr qsizetype DirectoryHeader = 12;
    constexpr qsizetype RecordSize = 16;
    constexpr qsizetype FsSelectionOffset = 62;
    constexpr std::uint32_t UseTypoMetrics = 0x80;
    if (Data.size() < DirectoryHeader) {
        return;
    }
    const qsizetype Tables = ReadBig(Data, 4, 2);
    if (Data.size() < DirectoryHeader + Tables * RecordSize) {
        return;
    }
    for (qsizetype Table = 0; Table < Tables; ++Table) {
        const qsizetype Record = DirectoryHeader + Table * RecordSize;
        char* Tag = Data.data() + Record;
        if (std::memcmp(Tag, "EBLC", 4) == 0 || std::memcmp(Tag, "EBDT", 4) == 0) {
            // An unknown tag: FreeType and Qt skip the table.
            Tag[0] = 'X';
        } else if (std::memcmp(Tag, "OS/2", 4) == 0) {
            const qsizetype Offset = ReadBig(Data, Record + 8, 4);
            const qsizetype Length = ReadBig(Data, Record + 12, 4);
            if (Length > FsSelectionOffset + 1 && Offset + Length <= Data.size()) {
                Data[Offset + FsSelectionOffset + 1] = static_cast<char>(
                    static_cast<unsigned char>(Data[Offset + FsSelectionOffset + 1]) &
                    ~UseTypoMetrics);
            }
        }
    }
}

// Whether fontconfig lists the file among the fonts it knows (those of the system and the
// user's font folders, read from its caches when Qt started it).
bool FontconfigKnows(const char* Path) {
    FcPattern* Pattern = FcPatternCreate();
    FcObjectSet* Objects = FcObjectSetBuild(FC_FILE, nullptr);
    bool Known = false;
    if (Pattern != nullptr && Objects != nullptr &&
        FcPatternAddString(Pattern, FC_FILE, reinterpret_cast<const FcChar8*>(Path)) != FcFalse) {
        FcFontSet* Found = FcFontList(nullptr, Pattern, Objects);
        Known = Found != nullptr && Found->nfont > 0;
        if (Found != nullptr) {
            FcFontSetDestroy(Found);
        }
    }
    if (Objects != nullptr) {
        FcObjectSetDestroy(Objects);
    }
    if (Pattern != nullptr) {
        FcPatternDestroy(Pattern);
    }
    return Known;
}

// A face's file as Qt is to register it: changed where its line metrics are, and empty
// where it is registered by path, or is missing.
QByteArray FaceData(const FaceFile& Face) {
    if (!Face.UseWindowsLineMetrics) {
        return {};
    }
    QFile File(QString::fromLatin1(Face.Path));
    if (!File.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArray Data = File.readAll();
    UseWindowsLineMetrics(Data);
    return Data;
}

// The faces' files as registering takes them, once PrepareFonts has read them.
struct PreparedFaces {
    bool Ready = false;
    bool Registered = false;
    std::array<QByteArray, std::size(FaceFiles)> Data;
};

PreparedFaces& Faces() {
    static PreparedFaces Prepared;
    return Prepared;
}

void RegisterFace(const FaceFile& Face, const QByteArray& Data) {
    if (!Face.UseWindowsLineMetrics) {
        // A face fontconfig knows is in Qt's font database already, found by its family;
        // registering it again would have fontconfig read the file once more (0.4 ms each).
        if (FontconfigKnows(Face.Path)) {
            return;
        }
        // Registered by path, the file is mapped and only the parts drawn from are read;
        // registered from data, a copy of the whole file (some 700 KB) would stay in memory
        // for the life of the process.
        QFontDatabase::addApplicationFont(QString::fromLatin1(Face.Path));
        return;
    }
    if (!Data.isEmpty()) {
        QFontDatabase::addApplicationFontFromData(Data);
    }
}

}  // namespace

void PrepareFonts() {
    PreparedFaces& Prepared = Faces();
    if (Prepared.Ready || Prepared.Registered) {
        return;
    }
    FcInit();
    for (std::size_t Index = 0; Index < std::size(FaceFiles); ++Index) {
        Prepared.Data[Index] = FaceData(FaceFiles[Index]);
    }
    Prepared.Ready = true;
}

void RegisterFonts() {
    PreparedFaces& Prepared = Faces();
    if (Prepared.Registered) {
        return;
    }
    PrepareFonts();
    KUR_STARTUP_MARK("fonts prepared");
    Prepared.Registered = true;
    for (std::size_t Index = 0; Index < std::size(FaceFiles); ++Index) {
        RegisterFace(FaceFiles[Index], Prepared.Data[Index]);
        // Qt holds on to the data it registered; this reference is not needed.
        Prepared.Data[Index] = QByteArray();
        KUR_STARTUP_MARK(FaceFiles[Index].Path);
    }
}

QFont ToQFont(const TFont& Font) {
    QFont Result = QApplication::font();
    if (!Font.Name.empty()) {
        QString Family = QString::fromStdString(Font.Name);
        for (const Substitute& Entry : Substitutes) {
            if (Entry.DesignFamily == Font.Name) {
                Family = QString::fromLatin1(Entry.Family);
            }
        }
        Result.setFamilies({Family});
    }
    if (Font.Height > 0) {
        Result.setPixelSize(Font.Height);
    }
    Result.setBold(Font.Bold);
    return Result;
}

int TextHeight(const TFont& Font) {
    return QFontMetrics(ToQFont(Font)).height();
}
