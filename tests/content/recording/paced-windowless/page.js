// The whole stream takes 41 writes, 10 ms apart.
host.advance(500);
