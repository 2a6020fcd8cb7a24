// The serial port's host side: the output file (or the standard output), the input script with
// its prompts, and the watch for the texts that end the run. The port hands it each character it
// transmits and asks it for the script's next character; files, buffering and matching live
// here, registers and timing in the port. Simulation thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace KDR_TQB2_QXEv8M_QKT_NMS {

// Finds a text wherever it ends in a stream of characters fed one at a time: on a mismatch the
// character is compared again against the longest matched part that can still continue. After a
// complete match the position is 0 again.
class UartStreamMatcher {
  public:
    // Sets the text to look for and starts over.
    void setText(const std::string& text);
    const std::string& text() const { return text_; }
    uint32_t position() const { return position_; }
    void restart() { position_ = 0; }
    // True when `c` completes the text. An empty text never matches.
    bool feed(uint8_t c);

  private:
    std::string text_;
    std::vector<uint32_t> fallback_;  // longest proper border of text_[0..i]
    uint32_t position_ = 0;
};

class UartHostIo {
  public:
    // Input-script line states.
    enum LineState : uint32_t { InsideLine = 0, StartOfLine = 1, WaitingForPrompt = 2 };
    // What the script answers when it has no character now (as the serial peer answers).
    static constexpr uint32_t kNoCharacter = 0x1000;
    // The byte that ends the run when `shutdownOnEot` is on.
    static constexpr uint8_t kEndOfTransmission = 0x04;
    static constexpr const char* kOutputLost =
        "warning: the UART's output file \"%s\" could not be written (%s): the output to it "
        "stops there; the run goes on\n";

    // The port's parameters, read where they are used: the tag may change while running.
    struct Settings {
        const std::string& outFile;  // "-": the standard output
        const std::string& inFile;
        const bool& unbufferedOutput;
        const std::string& escapeSequence;
        const bool& shutdownOnEot;
        const std::string& shutdownTag;
    };

    explicit UartHostIo(const Settings& settings) : settings_(settings) {}
    ~UartHostIo() { close(); }
    UartHostIo(const UartHostIo&) = delete;
    UartHostIo& operator=(const UartHostIo&) = delete;

    // ---- Files ----
    // Each opens the configured file, if any; false when it could not be opened (an input
    // that is a directory cannot). The script
    // starts at its beginning; its line state is kept (see beginScript).
    bool openOutput();
    bool openInput();
    // Both files; the standard output is flushed, never closed.
    void close() {
        closeOutput();
        closeInput();
    }
    // The script's line state starts afresh (at initialisation; a reset keeps it).
    void beginScript() { lineState_ = StartOfLine; }

    // ---- Characters out ----
    // A transmitted character: to the output file, then looked at by the shutdown tag and the
    // prompt awaited. True when the run should end (the tag complete, or EOT when asked for).
    bool transmit(uint8_t c);
    // The character under way when the run ends: to the output file only.
    void finish(uint8_t c) { write(c); }
    // The tag is looked for afresh.
    void restartTagWatch() { tagMatch_.restart(); }

    // ---- Characters in ----
    // True while a script is open and not used up: the port takes its input from it alone.
    bool hasScriptInput() const { return inputFile_ && !std::feof(inputFile_); }
    bool waitingForPrompt() const { return lineState_ == WaitingForPrompt; }
    // The script's next character, or kNoCharacter while a prompt is awaited or at its end.
    uint32_t nextScriptCharacter();

    // Observers.
    uint32_t lineState() const { return lineState_; }
    const std::string& promptText() const { return promptMatch_.text(); }
    uint32_t promptPosition() const { return promptMatch_.position(); }
    uint32_t tagPosition() const { return tagMatch_.position(); }
    bool hasOutputFile() const { return outputFile_ != nullptr; }
    bool hasInputFile() const { return inputFile_ != nullptr; }

  private:
    // To the output file; true for the byte that ends the run, which is not written.
    bool write(uint8_t c);
    // A write to the output file failed with `error`: the output stops.
    void outputFailed(int error);
    bool readPromptCommand(const char* line);
    void closeOutput();
    void closeInput();

    Settings settings_;
    FILE* inputFile_ = nullptr;
    FILE* outputFile_ = nullptr;  // may be stdout, which is never closed
    bool flushEachLine_ = false;  // the standard output into a pipe or file: flushed per line
    uint32_t lineState_ = InsideLine;
    UartStreamMatcher promptMatch_;  // in WaitingForPrompt only
    UartStreamMatcher tagMatch_;     // follows the tag, which may change while running
};

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
