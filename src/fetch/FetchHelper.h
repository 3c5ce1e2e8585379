#pragma once

// The fetch helper's work (kur-fetch; FetchClient.h is the program's side): reads one
// request from the socket Fd, confines the process, runs the HTTP client's Get and answers
// with its body or its failure. When the answer leaves the connection open, holds it until
// the program ends the requests (closes or shuts down its end). Returns the exit status: 0
// once answered, 1 when there was no request to answer.
int ServeFetch(int Fd);
