#pragma once

#include <string>
#include <vector>

// A stand-in for the converter interface of converter/Converter.h, for driving the front end without the
// engine. The input "PDF" is a text file of key=value lines that says how the document behaves:
//   pages=N        page count (default 1)
//   count=N        what GetPageCount answers instead of the page count
//   open=CODE      what OpenDocument answers, whatever the passwords
//   owner=TEXT     owner password: opens when password 1 is TEXT
//   user=TEXT      user password: opens when password 2 is TEXT (with either set, the document is encrypted)
//   fail=A,B       pages whose ConvertPage answers -5, with the failure text "fake failure"
//   finish=fail    FinishDocument answers -5, with the failure text "cannot write FILE: finish failed"
//   sigint=N       page N raises SIGINT once it is written (sigterm=N: SIGTERM); then, as after every page,
//                  the progress function of properties 91 and 92 is asked whether to stop
// ConvertPage names and writes its file as the converter does (folder, base name, extension of the output
// type) with a line "page N" in it; a file that cannot be written answers -5 with the system's reason. Every call is recorded, and also appended to the file named by the
// environment variable QM_FAKE_CONVERTER_LOG when it is set. Passwords are recorded by the part they play
// ("owner", "user", "empty", "other"), never as text.
const std::vector<std::string>& fakeConverterCalls();
void resetFakeConverter();
int fakeConverterOpenHandles();
