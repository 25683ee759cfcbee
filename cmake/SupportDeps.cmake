# Libraries the shared support pieces need (the URL parser's IDNA, for one).
