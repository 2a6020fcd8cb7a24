#include "models/serial/UartHostIo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "host/ConsoleLineGate.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
// The longest line the script reader takes at once, and its conversions.
constexpr size_t kLineBuffer = 512;
constexpr const char* kLineFormat = "%498[^\n\r]\r\n";
constexpr const char* kPromptFormat = " WaitForPrompt %499[^\n]";
constexpr size_t kPromptBuffer = 500;
}  // namespace

// ---- Stream matcher ----

void UartStreamMatcher::setText(const std::string& text) {
    text_ = text;
    position_ = 0;
    fallback_.assign(text_.size(), 0);
    uint32_t k = 0;
    for (size_t i = 1; i < text_.size(); ++i) {
        while (k > 0 && text_[i] != text_[k]) k = fallback_[k - 1];
        if (text_[i] == text_[k]) ++k;
        fallback_[i] = k;
    }
}

bool UartStreamMatcher::feed(uint8_t c) {
    if (text_.empty()) return false;
    const char ch = static_cast<char>(c);
    while (position_ > 0 && text_[position_] != ch) position_ = fallback_[position_ - 1];
    if (text_[position_] == ch) ++position_;
    if (position_ < text_.size()) return false;
    position_ = 0;
    return true;
}

// ---- Files ----

bool UartHostIo::openOutput() {
    closeOutput();
    flushEachLine_ = false;
    const std::string& path = settings_.outFile;
    if (path.empty()) return true;
    if (path == "-") {
        outputFile_ = stdout;
        // A pipe would hold the text until the end of the run; a terminal shows each line
        // anyway. An output file keeps its buffering.
        flushEachLine_ = !::isatty(STDOUT_FILENO);
        return true;
    }
    outputFile_ = std::fopen(path.c_str(), "wb");
    return outputFile_ != nullptr;
}

bool UartHostIo::openInput() {
    closeInput();
    const std::string& path = settings_.inFile;
    if (path.empty()) return true;
    // A directory opens for reading but never gives a character: the firmware would wait for
    // ever. It is refused as a missing file is (pipes and devices are good inputs).
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return false;
    inputFile_ = std::fopen(path.c_str(), "rb");
    return inputFile_ != nullptr;
}

void UartHostIo::closeOutput() {
    if (outputFile_ && outputFile_ != stdout) std::fclose(outputFile_);
    if (outputFile_ == stdout) std::fflush(stdout);
    outputFile_ = nullptr;
}

void UartHostIo::closeInput() {
    if (inputFile_) std::fclose(inputFile_);
    inputFile_ = nullptr;
}

// ---- Characters out ----

bool UartHostIo::transmit(uint8_t c) {
    const bool endOfRun = write(c);
    // The tag may be changed while running: a new one starts from the beginning.
    if (tagMatch_.text() != settings_.shutdownTag) tagMatch_.setText(settings_.shutdownTag);
    const bool tagSeen = tagMatch_.feed(c);
    if (lineState_ == WaitingForPrompt && promptMatch_.feed(c)) lineState_ = StartOfLine;
    return tagSeen || endOfRun;
}

bool UartHostIo::write(uint8_t c) {
    // The byte that ends the run is a control byte, not output: the file ends before it.
    const bool endOfRun = settings_.shutdownOnEot && c == kEndOfTransmission;
    if (outputFile_ && !endOfRun) {
        // Through the gate: a line another thread prints to standard output waits for the
        // end of the line under way.
        const char byte = char(c);
        const bool flush = settings_.unbufferedOutput || (flushEachLine_ && c == '\n');
        const int error = c == 0 ? ConsoleLineGate::deviceWrite(outputFile_, "<NUL>", 5, flush)
                                 : ConsoleLineGate::deviceWrite(outputFile_, &byte, 1, flush);
        if (error) outputFailed(error);
    }
    return endOfRun;
}

// A file that cannot be written any more (a pipe whose reader has gone, a full disk) is let go
// and said once; the gate has said it for the standard output.
void UartHostIo::outputFailed(int error) {
    if (outputFile_ != stdout) {
        std::fprintf(stderr, kOutputLost, settings_.outFile.c_str(), std::strerror(error));
        std::fclose(outputFile_);
    }
    outputFile_ = nullptr;
}

// ---- Characters in ----

// The script's lines are fed character by character, line ends included; a line made of the
// escape sequence, "WaitForPrompt" and a prompt is not fed but holds input back until the
// prompt has been transmitted. The line read also takes the white space after the line (the
// line end, empty lines, leading blanks of the next line): a data line is read again from its
// start, so only command lines lose it.
uint32_t UartHostIo::nextScriptCharacter() {
    if (!inputFile_ || lineState_ == WaitingForPrompt) return kNoCharacter;
    if (lineState_ == StartOfLine) {
        const long mark = std::ftell(inputFile_);
        char line[kLineBuffer];
        if (std::fscanf(inputFile_, kLineFormat, line) == 1 && readPromptCommand(line))
            return kNoCharacter;
        if (mark >= 0) std::fseek(inputFile_, mark, SEEK_SET);
        lineState_ = InsideLine;
    }
    const int c = std::fgetc(inputFile_);
    if (c == EOF) return kNoCharacter;
    if (c == '\n') lineState_ = StartOfLine;
    return static_cast<uint32_t>(c);
}

bool UartHostIo::readPromptCommand(const char* line) {
    const std::string& escape = settings_.escapeSequence;
    if (std::strncmp(line, escape.c_str(), escape.size()) != 0) return false;
    char prompt[kPromptBuffer];
    if (std::sscanf(line + escape.size(), kPromptFormat, prompt) != 1) return false;
    promptMatch_.setText(prompt);
    lineState_ = WaitingForPrompt;
    return true;
}

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
