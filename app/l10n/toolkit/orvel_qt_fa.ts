<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fa">
<context>
    <name>QFileDialog</name>
    <message>
        <source>&amp;Open</source>
        <translation>باز کردن</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>ذخیره</translation>
    </message>
    <message>
        <source>File &amp;name:</source>
        <translation>نام پرونده:</translation>
    </message>
    <message>
        <source>&amp;Choose</source>
        <translation>انتخاب</translation>
    </message>
    <message>
        <source>&amp;New Folder</source>
        <translation>پوشهٔ جدید</translation>
    </message>
    <message>
        <source>&amp;Rename</source>
        <translation>تغییر نام</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>حذف</translation>
    </message>
    <message>
        <source>Show &amp;hidden files</source>
        <translation>نمایش پرونده‌های پنهان</translation>
    </message>
</context>
<context>
    <name>QAbstractFileIconProvider</name>
    <message>
        <source>Folder</source>
        <translation>پوشه</translation>
    </message>
    <message>
        <source>File</source>
        <translation>پرونده</translation>
    </message>
    <message>
        <source>Drive</source>
        <translation>درایو</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>ناشناخته</translation>
    </message>
</context>
<context>
    <name>OrvelFileDialog</name>
    <message>
        <source>%1 file</source>
        <translation>پرونده %1</translation>
    </message>
</context>
</TS>
