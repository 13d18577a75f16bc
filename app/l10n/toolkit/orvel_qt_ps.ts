<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ps">
<context>
    <name>QFileDialog</name>
    <message>
        <source>Look in:</source>
        <translation>په دې کې وګورئ:</translation>
    </message>
    <message>
        <source>File &amp;name:</source>
        <translation>د دوتنې نوم:</translation>
    </message>
    <message>
        <source>Files of type:</source>
        <translation>د دوتنو ډولونه:</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>شاته</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>مخته</translation>
    </message>
    <message>
        <source>Parent Directory</source>
        <translation>پورتنی فولډر</translation>
    </message>
    <message>
        <source>Create New Folder</source>
        <translation>نوی فولډر جوړ کړئ</translation>
    </message>
    <message>
        <source>List View</source>
        <translation>د لړلیک بڼه</translation>
    </message>
    <message>
        <source>Detail View</source>
        <translation>د تفصیل بڼه</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>پرانیستل</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>خوندي کول</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>پرانیستل</translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>داسې خوندي کړئ</translation>
    </message>
    <message>
        <source>Find Directory</source>
        <translation>فولډر ولټوئ</translation>
    </message>
    <message>
        <source>Directory:</source>
        <translation>فولډر:</translation>
    </message>
    <message>
        <source>&amp;Choose</source>
        <translation>ټاکل</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>نوی فولډر</translation>
    </message>
    <message>
        <source>&amp;New Folder</source>
        <translation>نوی فولډر</translation>
    </message>
    <message>
        <source>Show &amp;hidden files</source>
        <translation>پټې دوتنې ښکاره کړئ</translation>
    </message>
    <message>
        <source>&amp;Rename</source>
        <translation>نوم بدلول</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>ړنګول</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>ړنګول</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>لرې کول</translation>
    </message>
    <message>
        <source>Recent Places</source>
        <translation>وروستي ځایونه</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>دوتنې</translation>
    </message>
    <message>
        <source>Directories</source>
        <translation>فولډرونه</translation>
    </message>
    <message>
        <source>All Files (*)</source>
        <translation>ټولې دوتنې (*)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>ټولې دوتنې (*)</translation>
    </message>
    <message>
        <source>Are you sure you want to delete '%1'?</source>
        <translation>ایا تاسو واقعاً غواړئ '%1' ړنګ کړئ؟</translation>
    </message>
    <message>
        <source>%1 already exists.
Do you want to replace it?</source>
        <translation>%1 لا شته دی.
ایا غواړئ ځای یې ونیسئ؟</translation>
    </message>
    <message>
        <source>Go back</source>
        <translation>شاته ولاړ شئ</translation>
    </message>
    <message>
        <source>Go forward</source>
        <translation>مخته ولاړ شئ</translation>
    </message>
    <message>
        <source>Go to the parent directory</source>
        <translation>پورتني فولډر ته ولاړ شئ</translation>
    </message>
    <message>
        <source>Create a New Folder</source>
        <translation>نوی فولډر جوړ کړئ</translation>
    </message>
    <message>
        <source>Change to list view mode</source>
        <translation>د لړلیک بڼې ته واوړئ</translation>
    </message>
    <message>
        <source>Change to detail view mode</source>
        <translation>د تفصیل بڼې ته واوړئ</translation>
    </message>
    <message>
        <source>Sidebar</source>
        <translation>اړخ پټه</translation>
    </message>
    <message>
        <source>List of places and bookmarks</source>
        <translation>د ځایونو او نښو لړلیک</translation>
    </message>
</context>
<context>
    <name>QFileSystemModel</name>
    <message>
        <source>Name</source>
        <translation>نوم</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>کچه</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>ډول</translation>
    </message>
    <message>
        <source>Date Modified</source>
        <translation>د بدلون نېټه</translation>
    </message>
    <message>
        <source>Computer</source>
        <translation>کمپیوټر</translation>
    </message>
    <message>
        <source>My Computer</source>
        <translation>زما کمپیوټر</translation>
    </message>
</context>
<context>
    <name>QAbstractFileIconProvider</name>
    <message>
        <source>Folder</source>
        <translation>فولډر</translation>
    </message>
    <message>
        <source>File</source>
        <translation>دوتنه</translation>
    </message>
    <message>
        <source>Drive</source>
        <translation>ډرایو</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>ناپېژندل شوی</translation>
    </message>
</context>
<context>
    <name>OrvelFileDialog</name>
    <message>
        <source>%1 file</source>
        <translation>%1 دوتنه</translation>
    </message>
</context>
<context>
    <name>QPlatformTheme</name>
    <message>
        <source>OK</source>
        <translation>سمه ده</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>پرانیستل</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>خوندي کول</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>لغوه کول</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>بندول</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>پرېښودل</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>پلي کول</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>بیا تنظیمول</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>مرسته</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>بیا هڅه</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>له پامه غورځول</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>درول</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>هو</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>نه</translation>
    </message>
    <message>
        <source>Yes to &amp;All</source>
        <translation>ټولو ته هو</translation>
    </message>
    <message>
        <source>N&amp;o to All</source>
        <translation>ټولو ته نه</translation>
    </message>
    <message>
        <source>Save All</source>
        <translation>ټول خوندي کړئ</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation>لومړني تنظیمات راګرځول</translation>
    </message>
</context>
<context>
    <name>QMessageBox</name>
    <message>
        <source>Show Details...</source>
        <translation>جزییات ښکاره کړئ...</translation>
    </message>
    <message>
        <source>Hide Details...</source>
        <translation>جزییات پټ کړئ...</translation>
    </message>
</context>
</TS>
