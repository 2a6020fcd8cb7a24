"""What a board terminal sends, taken apart as its telnet clients read it.

A terminal in telnet mode mixes its option requests (three-byte commands: IAC, the verb, the
option) into the text; a command may be split across reads. TelnetText keeps the text and
gives back the answers a telnet client sends (DO with WILL, WILL with DO, DONT with WONT, WONT
with DONT); a client that answers nothing, as nc or a script does, drops them.
"""
IAC = 0xFF
ANSWER = {0xFD: 0xFB, 0xFB: 0xFD, 0xFE: 0xFC, 0xFC: 0xFE}


class TelnetText:
    def __init__(self):
        self.text = b""
        self.pending = b""

    def feed(self, chunk):
        """Takes the bytes that came; returns the answers to the option requests among them."""
        self.pending += chunk
        answers = b""
        while self.pending:
            if self.pending[0] != IAC:
                at = self.pending.find(bytes([IAC]))
                at = len(self.pending) if at < 0 else at
                self.text += self.pending[:at]
                self.pending = self.pending[at:]
            elif len(self.pending) < 3:
                break
            else:
                if self.pending[1] in ANSWER:
                    answers += bytes([IAC, ANSWER[self.pending[1]], self.pending[2]])
                self.pending = self.pending[3:]
        return answers
