#pragma once
// What a reading saw of the script of its text. The recogniser's model reads
// Latin letters only; given Cyrillic, Greek or another script it still reads
// Latin letters, with low confidence or with capitals amid small letters
// ("NBaHoBa" for "Иванова"), and says nothing. A reading counts its words
// here, with the answer of the recogniser's script detection where its data
// is installed and the detection is sure. Inline: the vision library
// that reads, and the services that tell, both use it.
#include <QString>

namespace orvel {

struct ScriptEvidence {
    // Words of two letters or more, and those of them read as the model
    // reads another script.
    int letterWords = 0;
    int doubtfulWords = 0;
    // The script the detection was sure of ("Latin", "Cyrillic", ...), or
    // empty when it was not sure or is not installed.
    QString detectedScript;

    // A word of the reading with the recogniser's confidence in it (0-100)
    // and whether its word list holds it.
    void addWord(const QString& word, float confidence, bool known)
    {
        int letters = 0;
        bool capitalAmidSmall = false;
        bool small = true;
        for (qsizetype i = 0; i < word.size(); ++i) {
            if (!word.at(i).isLetter()) {
                continue;
            }
            ++letters;
            small = small && word.at(i).isLower();
            if (i > 0 && word.at(i).isUpper() && word.at(i - 1).isLower()) {
                capitalAmidSmall = true;
            }
        }
        if (letters < 2) {
            return;
        }
        ++letterWords;
        // A name or a brand is missing from the word list too, but it starts
        // with a capital; a small word of four letters or more it lacks
        // ("npogaxam" for "продажам") seldom is Latin text.
        const bool unknownSmall = !known && small && letters >= 4 && letters == word.size();
        if (confidence < 60 || capitalAmidSmall || unknownSmall) {
            ++doubtfulWords;
        }
    }

    ScriptEvidence& operator+=(const ScriptEvidence& other)
    {
        letterWords += other.letterWords;
        doubtfulWords += other.doubtfulWords;
        // A script other than the one read stands once any reading saw it.
        if (detectedScript.isEmpty() || (isRead(detectedScript) && !other.detectedScript.isEmpty())) {
            detectedScript = other.detectedScript;
        }
        return *this;
    }

    // Whether the text looks like a script the model does not read. The
    // words decide where the detection is not sure: two doubtful words or
    // more that make up two fifths of them (a Latin card's "LinkedIn" is not
    // enough). A sure Latin answer overrules them (a rough scan's words are
    // doubtful too); a sure answer of another script needs one doubtful word
    // besides, since a till's capitals ("TOTAL", "CASH") are Cyrillic letters
    // as well.
    bool otherScript() const
    {
        if (!detectedScript.isEmpty() && isRead(detectedScript)) {
            return false;
        }
        if (!detectedScript.isEmpty() && doubtfulWords >= 1) {
            return true;
        }
        return doubtfulWords >= 2 && doubtfulWords * 5 >= letterWords * 2;
    }

    // The scripts the model reads: Latin, and the digits and signs every
    // script shares.
    static bool isRead(const QString& script)
    {
        return script == QLatin1String("Latin") || script == QLatin1String("Common");
    }
};

} // namespace orvel
