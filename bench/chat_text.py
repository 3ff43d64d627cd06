# SPDX-License-Identifier: GPL-3.0-or-later
"""Chat-like text for the benchmarks' generated profiles: numbered messages of 40 people, in
words drawn from 3,000 made-up ones. The same seed gives the same text."""
import random


def chat_maker(seed=28):
    """Seeds the random module with `seed` and returns chat(size): the next `size` bytes of
    chat."""
    random.seed(seed)
    words = ["".join(random.choice("abcdefghijklmnopqrstuvwxyz")
                     for _ in range(random.randint(2, 9))) for _ in range(3000)]
    people = ["live:user%03d" % i for i in range(40)]

    def chat(size):
        parts, length, message_id = [], 0, 1000
        while length < size:
            text = " ".join(random.choice(words) for _ in range(random.randint(3, 30)))
            line = "%d|%s|%d|%s\n" % (message_id, random.choice(people),
                                       1600000000 + message_id * 37, text)
            message_id += 1
            parts.append(line)
            length += len(line)
        return "".join(parts).encode()[:size]

    return chat
