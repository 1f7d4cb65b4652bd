#!/usr/bin/env python3
"""Writes the hostile answer-stream seeds of the stream fuzzers into fuzz/seeds/hostile_stream.

    scripts/gen/hostile_stream_seeds.py [OUT_DIR]

One seed per provider dialect: a selector byte, then about 2 KB of event-stream body in which
that dialect's valid text deltas are mixed with lines without the "data: " prefix, payloads that
are not JSON, JSON of the wrong shape, bytes that are not UTF-8, error payloads whose messages all
differ and a bare CR line ending. Such a
body once cost a sanitized build seconds of main-thread time per kilobyte; scripts/fuzz copies
these seeds into the corpus of every stream fuzzer. Standard library only; the output is fixed.
"""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

DELTAS = {
    "openai-responses": '{"type":"response.output_text.delta","sequence_number":%d,"item_id":"m",'
                        '"output_index":0,"content_index":0,"delta":"piece %d ","logprobs":[]}',
    "openai-chat": '{"id":"c","object":"chat.completion.chunk","created":1,"model":"m",'
                   '"choices":[{"index":0,"delta":{"content":"piece %d %d "},"finish_reason":null}]}',
    "anthropic": '{"type":"content_block_delta","index":%d,"delta":{"type":"text_delta","text":"piece %d "}}',
    "gemini": '{"candidates":[{"content":{"parts":[{"text":"piece %d %d "}],"role":"model"},"index":0}]}',
}

JUNK = [
    b"garbage line without a prefix\n",
    b"data: {not json at all\n\n",
    b"data: \x01\x02\x03\xff\xfe\xc3 binary\n\n",
    b"data: [1,2,3]\n\n",
    b'data: {"type":"response.output_text.delta","delta":7}\n\n',
    b"data: " + b"\x00" * 16 + b"\n\n",
    b'data: {"error":{"message":"boom"}}\r\n\r\n',
    b"event: message\rdata: half a line",
    b"\n",
]


def seed(delta):
    body = b""
    i = 0
    while len(body) < 2048:
        body += b"data: " + (delta % (i, i)).encode() + b"\n\n"
        body += JUNK[i % len(JUNK)] + JUNK[(i + 3) % len(JUNK)]
        # An error payload that says something else each time: no two failures read the same.
        body += b'data: {"error":{"message":"boom %d"}}\n\n' % i
        i += 1
    return b"\x01" + body[:2048]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "fuzz", "seeds", "hostile_stream")
    os.makedirs(out, exist_ok=True)
    for name, delta in DELTAS.items():
        with open(os.path.join(out, name + ".sse"), "wb") as f:
            f.write(seed(delta))


if __name__ == "__main__":
    main()
