#include "core/Windows1254.h"

#include <iconv.h>

#include <cerrno>

namespace {

// One iconv descriptor for the length of one conversion.
class Converter {
public:
    Converter(const char* To, const char* From) : Descriptor(iconv_open(To, From)) {}
    ~Converter() {
        if (IsOpen()) {
            iconv_close(Descriptor);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool IsOpen() const { return Descriptor != reinterpret_cast<iconv_t>(-1); }

    // Converts as much of Input as it can, appending to Output. Returns false when it
    // stopped at bytes it cannot convert, leaving Input there.
    bool Convert(std::string_view& Input, std::string& Output) {
        // Output goes through a fixed buffer; iconv stops with E2BIG when it is full.
        char Buffer[1024];
        char* In = const_cast<char*>(Input.data());
        std::size_t InLeft = Input.size();
        for (;;) {
            char* Out = Buffer;
            std::size_t OutLeft = sizeof Buffer;
            const std::size_t Result = iconv(Descriptor, &In, &InLeft, &Out, &OutLeft);
            const int Error = errno;
            Output.append(Buffer, static_cast<std::size_t>(Out - Buffer));
            if (Result != static_cast<std::size_t>(-1)) {
                Input.remove_prefix(Input.size() - InLeft);
                return true;
            }
            if (Error != E2BIG) {
                Input.remove_prefix(Input.size() - InLeft);
                return false;
            }
        }
    }

private:
    iconv_t Descriptor;
};

// UTF-8 of a code point below U+0100.
void AppendLatinCodePoint(unsigned char Byte, std::string& Output) {
    if (Byte < 0x80) {
        Output += static_cast<char>(Byte);
    } else {
        Output += static_cast<char>(0xC0 | (Byte >> 6));
        Output += static_cast<char>(0x80 | (Byte & 0x3F));
    }
}

// Length of the well-formed UTF-8 sequence at the start of Text, or 1 when it starts none,
// so that one character the code page lacks becomes one '?'.
std::size_t SequenceLength(std::string_view Text) {
    const auto Lead = static_cast<unsigned char>(Text.front());
    std::size_t Length = 1;
    if (Lead >= 0xC2 && Lead <= 0xDF) {
        Length = 2;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
        Length = 3;
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
        Length = 4;
    }
    if (Length > Text.size()) {
        return 1;
    }
    for (std::size_t Index = 1; Index < Length; ++Index) {
        if ((static_cast<unsigned char>(Text[Index]) & 0xC0) != 0x80) {
            return 1;
        }
    }
    return Length;
}

}  // namespace

std::string Windows1254ToUtf8(std::string_view Bytes) {
    std::string Output;
    Output.reserve(Bytes.size());
    Converter Decoder("UTF-8", "CP1254");
    while (!Bytes.empty()) {
        if (Decoder.IsOpen() && Decoder.Convert(Bytes, Output)) {
            break;
        }
        AppendLatinCodePoint(static_cast<unsigned char>(Bytes.front()), Output);
        Bytes.remove_prefix(1);
    }
    return Output;
}

std::string Utf8ToWindows1254(std::string_view Text) {
    std::string Output;
    Output.reserve(Text.size());
    Converter Encoder("CP1254", "UTF-8");
    while (!Text.empty()) {
        if (Encoder.IsOpen() && Encoder.Convert(Text, Output)) {
            break;
        }
        Output += '?';
        Text.remove_prefix(SequenceLength(Text));
    }
    return Output;
}
