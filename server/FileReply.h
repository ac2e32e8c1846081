#pragma once
// A file reply cut to the request's Range header: the whole file, one range, several ranges as
// multipart/byteranges, or 416 (res.status and contentType follow what is sent).
#include <string>

struct MHD_Response;

namespace twserver {

struct Request;
struct Response;

MHD_Response *FileReply(const Request &req, Response &res, std::string &contentType);

} // namespace twserver
