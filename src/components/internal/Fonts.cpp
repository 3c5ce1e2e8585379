#include "components/internal/Fonts.h"

#include <QApplication>
#include <QByteArray>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QString>

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::uint32_t ReadBig(const char* Data, std::size_t Offset, int Bytes) {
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
void UseWindowsLineMetrics(char* Data, std::size_t Size) {
    constexpr std::size_t DirectoryHeader = 12;
    constexpr std::size_t RecordSize = 16;
    constexpr std::size_t FsSelectionOffset = 62;
    constexpr unsigned UseTypoMetrics = 0x80;
    if (Size < DirectoryHeader) {
        return;
    }
    const std::size_t Tables = ReadBig(Data, 4, 2);
    if (Size < DirectoryHeader + Tables * RecordSize) {
        return;
    }
    for (std::size_t Table = 0; Table < Tables; ++Table) {
        const std::size_t Record = DirectoryHeader + Table * RecordSize;
        char* Tag = Data + Record;
        if (std::memcmp(Tag, "EBLC", 4) == 0 || std::memcmp(Tag, "EBDT", 4) == 0) {
            // An unknown tag: FreeType and Qt skip the table.
            Tag[0] = 'X';
        } else if (std::memcmp(Tag, "OS/2", 4) == 0) {
            const std::size_t Offset = ReadBig(Data, Record + 8, 4);
            const std::size_t Length = ReadBig(Data, Record + 12, 4);
            if (Length > FsSelectionOffset + 1 && Offset <= Size && Length <= Size - Offset) {
                char& Flags = Data[Offset + FsSelectionOffset + 1];
                Flags = static_cast<char>(static_cast<unsigned char>(Flags) & ~UseTypoMetrics);
            }
        }
    }
}

// The face's file as a private mapping with its line metrics changed: only the pages
// changed (one or two) are the process's own, the rest stay the file's pages, which the system can
// drop and read again. A copy read into memory would hold the whole file (some 140 KB a face) as
// the process's own for its life. Never unmapped: Qt reads a face registered from data for
// as long as the program runs. Empty where the file cannot be read.
QByteArray MappedFaceWithWindowsLineMetrics(const char* Path) {
    const int File = ::open(Path, O_RDONLY | O_CLOEXEC);
    if (File < 0) {
        return {};
    }
    struct stat Status = {};
    void* Mapped = MAP_FAILED;
    if (::fstat(File, &Status) == 0 && Status.st_size > 0) {
        Mapped = ::mmap(nullptr, static_cast<std::size_t>(Status.st_size), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE, File, 0);
    }
    ::close(File);
    if (Mapped == MAP_FAILED) {
        return {};
    }
    const auto Size = static_cast<std::size_t>(Status.st_size);
    UseWindowsLineMetrics(static_cast<char*>(Mapped), Size);
    // Nothing writes to it from now on: Qt copies an array of raw data before a change.
    ::mprotect(Mapped, Size, PROT_READ);
    return QByteArray::fromRawData(static_cast<const char*>(Mapped), static_cast<qsizetype>(Size));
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
    return MappedFaceWithWindowsLineMetrics(Face.Path);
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
