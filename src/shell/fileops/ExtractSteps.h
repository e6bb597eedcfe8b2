#pragma once
// Extracting whole archives into a folder, as the step of a file operation of kind Extract
// ("Extract Here", "Extract To"). Each archive is read once, into a partial folder beside where
// it lands ("photos.part"), and placed when complete:
//  - one item at the archive's top lands as it is; a name already taken brings the paste's
//    conflict question (a folder onto a folder merges, asking again for each clash inside);
//  - several land together in a new folder named after the archive with every archive extension
//    dropped ("photos.tar.gz" → "photos"), numbered when taken ("photos (2)");
//  - an encrypted zip asks for its password once (TPasswordQuestion), again after a wrong one;
//    a declined password cancels the operation and, like a Cancel, leaves nothing behind.
// The extractor's safety rules hold throughout: nothing is written outside the partial folder,
// whatever names and links the archive holds, and every file is written under a partial name
// until complete. What landed goes into the report's Created and Produced (undo trashes it).
#include <QByteArray>
#include <QList>

class QObject;
class TFileOperation;
class TPasswordQuestion;

// "photos.tar.gz" → "photos", "a.tgz" → "a", "notes.v2.zip" → "notes.v2"; a name that is all
// extension stays as it is.
QByteArray ArchiveStem(const QByteArray& archiveName);

// An operation of kind Extract for archives (paths of archive files) into targetFolder, not yet
// started; its password question is its child (PasswordQuestionOf).
TFileOperation* NewExtractOperation(const QList<QByteArray>& archives,
                                    const QByteArray& targetFolder, QObject* parent = nullptr);
TPasswordQuestion* PasswordQuestionOf(const TFileOperation* op);
