// The shared libraries take their whole core archive; this unit only gives
// the link a source of its own.
