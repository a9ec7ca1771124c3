"""The commands both history generators write for `git fast-import`."""


class FastImport:
    """Writes commits with marks, fixed authors and a clock that steps by a random
    number of seconds; the author time runs `author_lag` seconds behind the committer's."""

    def __init__(self, out, rng, authors, when, step, author_lag):
        self.out = out
        self.rng = rng
        self.authors = authors
        self.when = when
        self.step = step
        self.author_lag = author_lag
        self.mark = 0

    def data(self, b):
        self.out.write(b"data %d\n" % len(b))
        self.out.write(b)
        self.out.write(b"\n")

    def file(self, path, content):
        self.out.write(b"M 100644 inline " + path.encode() + b"\n")
        self.data(content)

    def header(self, ref, message, parents):
        self.mark += 1
        self.when += self.rng.randint(*self.step)
        name, email = self.rng.choice(self.authors)
        self.out.write(b"commit " + ref.encode() + b"\n")
        self.out.write(b"mark :%d\n" % self.mark)
        self.out.write(("author %s <%s> %d +0000\n" % (name, email, self.when - self.author_lag)).encode())
        self.out.write(("committer %s <%s> %d +0000\n" % (name, email, self.when)).encode())
        self.data(message.encode())
        if parents:
            self.out.write(b"from :%d\n" % parents[0])
            for p in parents[1:]:
                self.out.write(b"merge :%d\n" % p)
        return self.mark
