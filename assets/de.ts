<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>settings</name>
    <message>
        <source>Untitled</source>
        <translation>Unbenannt</translation>
    </message>
    <message>
        <source>Personal Workspace</source>
        <translation>Persönlicher Arbeitsbereich</translation>
    </message>
    <message>
        <source>Your settings file could not be read; it was kept as %s.</source>
        <translation>Ihre Einstellungsdatei konnte nicht gelesen werden; sie wurde als %s aufbewahrt.</translation>
    </message>
    <message>
        <source>Tallowfern is already running with this data folder</source>
        <translation>Tallowfern läuft bereits mit diesem Datenordner</translation>
    </message>
    <message>
        <source>File "%v" specified in the body doesn't exist</source>
        <translation>Die im Body angegebene Datei „%v“ existiert nicht</translation>
    </message>
    <message>
        <source>Header "%s" contains a line break</source>
        <translation>Der Header „%s“ enthält einen Zeilenumbruch</translation>
    </message>
    <message>
        <source>Header name "%s" contains a character that is not allowed in header names</source>
        <translation>Der Header-Name „%s“ enthält ein Zeichen, das in Header-Namen nicht erlaubt ist</translation>
    </message>
    <message>
        <source>Header "%s" contains a NUL character</source>
        <translation>Der Header „%s“ enthält ein NUL-Zeichen</translation>
    </message>
    <message>
        <source>Header "%s" contains a control character</source>
        <translation>Der Header „%s“ enthält ein Steuerzeichen</translation>
    </message>
    <message>
        <source>Content type of form field "%s" contains a line break</source>
        <translation>Der Inhaltstyp des Formularfelds „%s“ enthält einen Zeilenumbruch</translation>
    </message>
    <message>
        <source>Form field "%s" contains a NUL character</source>
        <translation>Das Formularfeld „%s“ enthält ein NUL-Zeichen</translation>
    </message>
    <message>
        <source>File "%v" of form field "%s" doesn't exist</source>
        <translation>Die Datei „%v“ des Formularfelds „%s“ existiert nicht</translation>
    </message>
    <message>
        <source>Tallowfern lacks the permissions to access "%v" (form field "%s")</source>
        <translation>Tallowfern fehlt die Berechtigung für den Zugriff auf „%v“ (Formularfeld „%s“)</translation>
    </message>
    <message>
        <source>"%v" of form field "%s" is a folder, not a file</source>
        <translation>„%v“ des Formularfelds „%s“ ist ein Ordner, keine Datei</translation>
    </message>
    <message>
        <source>File "%v" of form field "%s" cannot be read: %s</source>
        <translation>Die Datei „%v“ des Formularfelds „%s“ kann nicht gelesen werden: %s</translation>
    </message>
    <message>
        <source>"%v" of form field "%s" was replaced by another file before it was sent</source>
        <translation>„%v“ des Formularfelds „%s“ wurde durch eine andere Datei ersetzt, bevor sie gesendet wurde</translation>
    </message>
    <message>
        <source>Tallowfern lacks the permissions to access "%v"</source>
        <translation>Tallowfern fehlt die Berechtigung für den Zugriff auf „%v“</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Unbekannter Fehler</translation>
    </message>
    <message>
        <source>Request cancelled</source>
        <translation>Anfrage abgebrochen</translation>
    </message>
    <message>
        <source>Only http and https addresses can be sent</source>
        <translation>Nur http- und https-Adressen können gesendet werden</translation>
    </message>
    <message>
        <source>The request failed: %s</source>
        <translation>Die Anfrage ist fehlgeschlagen: %s</translation>
    </message>
    <message>
        <source>"%s" failed: %s</source>
        <translation>„%s“ ist fehlgeschlagen: %s</translation>
    </message>
    <message>
        <source>HTTP is not started</source>
        <translation>HTTP ist nicht gestartet</translation>
    </message>
    <message>
        <source>Not enough memory for the response</source>
        <translation>Nicht genug Arbeitsspeicher für die Antwort</translation>
    </message>
    <message>
        <source>Response too large to keep in memory: more than %s</source>
        <translation>Antwort zu groß für den Arbeitsspeicher: mehr als %s</translation>
    </message>
    <message>
        <source>Too many redirects (more than 20)</source>
        <translation>Zu viele Weiterleitungen (mehr als 20)</translation>
    </message>
    <message>
        <source>The request went through the proxy %s, set in the environment variable %s.</source>
        <translation>Die Anfrage ging über den Proxy %s aus der Umgebungsvariable %s.</translation>
    </message>
    <message>
        <source>%s (proxy from %s)</source>
        <translation>%s (Proxy aus %s)</translation>
    </message>
    <message>
        <source>Not set in the selected environment: %s</source>
        <translation>In der gewählten Umgebung nicht gesetzt: %s</translation>
    </message>
    <message>
        <source>%s (%s not set)</source>
        <translation>%s (%s nicht gesetzt)</translation>
    </message>
    <message>
        <source>Failed to verify the SSL certificate. To ignore this warning and force a response, toggle the "Disable SSL Verification" option in settings.
Or alternatively, set up a CA store if this is a self-signed certificate.</source>
        <translation>Das SSL-Zertifikat konnte nicht überprüft werden. Um diese Warnung zu übergehen und eine Antwort zu erzwingen, schalten Sie in den Einstellungen „SSL-Überprüfung deaktivieren“ ein.
Oder richten Sie einen CA-Speicher ein, falls das Zertifikat selbst signiert ist.</translation>
    </message>
    <message>
        <source>cURL Command</source>
        <translation>cURL-Befehl</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Copied!</source>
        <translation>Kopiert!</translation>
    </message>
    <message>
        <source>Form field %d was left out: curl cannot send a field name holding '='.</source>
        <translation>Formularfeld %d wurde ausgelassen: curl kann keinen Feldnamen senden, der „=“ enthält.</translation>
    </message>
    <message>
        <source>JSON files</source>
        <translation>JSON-Dateien</translation>
    </message>
    <message>
        <source>All files</source>
        <translation>Alle Dateien</translation>
    </message>
    <message>
        <source>Select a file</source>
        <translation>Eine Datei auswählen</translation>
    </message>
    <message>
        <source>Select file(s) to upload</source>
        <translation>Datei(en) zum Hochladen auswählen</translation>
    </message>
    <message>
        <source>Only local files can be used; the address names the host "%v"</source>
        <translation>Nur lokale Dateien können verwendet werden; die Adresse nennt den Host „%v“</translation>
    </message>
    <message>
        <source>The file address holds no path</source>
        <translation>Die Dateiadresse enthält keinen Pfad</translation>
    </message>
    <message>
        <source>The file address is not a valid path</source>
        <translation>Die Dateiadresse ist kein gültiger Pfad</translation>
    </message>
    <message>
        <source>Import Collection</source>
        <translation>Sammlung importieren</translation>
    </message>
    <message>
        <source>Import Environment</source>
        <translation>Umgebung importieren</translation>
    </message>
    <message>
        <source>Export Collection</source>
        <translation>Sammlung exportieren</translation>
    </message>
    <message>
        <source>Export Environment</source>
        <translation>Umgebung exportieren</translation>
    </message>
    <message>
        <source>The data folder %s cannot be written. Changes made now will not be saved.</source>
        <translation>In den Datenordner %s kann nicht geschrieben werden. Änderungen, die Sie jetzt vornehmen, werden nicht gespeichert.</translation>
    </message>
    <message>
        <source>Nothing was pasted: the clipboard's text could not be read (%s)</source>
        <translation>Nichts wurde eingefügt: Der Text der Zwischenablage konnte nicht gelesen werden (%s)</translation>
    </message>
    <message>
        <source>Nothing was pasted: the clipboard's text came after the field had lost the focus</source>
        <translation>Nichts wurde eingefügt: Der Text der Zwischenablage kam erst, als das Feld den Fokus schon verloren hatte</translation>
    </message>
    <message>
        <source>Nothing was pasted, and what was typed after it was left out: the field lost the focus before the clipboard's text came</source>
        <translation>Nichts wurde eingefügt, und was danach getippt wurde, wurde weggelassen: Das Feld hat den Fokus verloren, bevor der Text der Zwischenablage kam</translation>
    </message>
    <message>
        <source>The text could not be copied to the clipboard: %s</source>
        <translation>Der Text konnte nicht in die Zwischenablage kopiert werden: %s</translation>
    </message>
    <message>
        <source>another program holds the clipboard</source>
        <translation>ein anderes Programm hält die Zwischenablage</translation>
    </message>
    <message>
        <source>the connection to the display is gone</source>
        <translation>die Verbindung zur Anzeige ist abgebrochen</translation>
    </message>
    <message>
        <source>cannot connect to the display</source>
        <translation>keine Verbindung zur Anzeige möglich</translation>
    </message>
    <message>
        <source>the clipboard's owner refused to give its text</source>
        <translation>das Programm, dem die Zwischenablage gehört, hat ihren Text verweigert</translation>
    </message>
    <message>
        <source>the clipboard's text could not be read</source>
        <translation>der Text der Zwischenablage konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>the clipboard's owner gave an empty text</source>
        <translation>das Programm, dem die Zwischenablage gehört, hat einen leeren Text geliefert</translation>
    </message>
    <message>
        <source>a piece of the clipboard's text could not be read</source>
        <translation>ein Teil des Textes der Zwischenablage konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>out of memory for the clipboard's text</source>
        <translation>nicht genug Speicher für den Text der Zwischenablage</translation>
    </message>
    <message>
        <source>the clipboard's owner stopped answering</source>
        <translation>das Programm, dem die Zwischenablage gehört, antwortet nicht mehr</translation>
    </message>
    <message>
        <source>The data file %s is damaged, and no copy of it could be kept. Nothing will be saved in this run.</source>
        <translation>Die Datendatei %s ist beschädigt, und es konnte keine Kopie von ihr aufbewahrt werden. Bei diesem Programmlauf wird nichts gespeichert.</translation>
    </message>
    <message>
        <source>The data file %s is damaged; a copy of it is kept beside it as %s. Nothing is saved in this run; move the damaged file away to save again.</source>
        <translation>Die Datendatei %s ist beschädigt; eine Kopie liegt daneben als %s. In diesem Programmlauf wird nichts gespeichert; verschieben Sie die beschädigte Datei, um wieder zu speichern.</translation>
    </message>
    <message>
        <source>Your saved data could not be loaded. Changes made now will not be saved.</source>
        <translation>Ihre gespeicherten Daten konnten nicht geladen werden. Änderungen, die Sie jetzt vornehmen, werden nicht gespeichert.</translation>
    </message>
    <message>
        <source>Open a new request tab using Ctrl+T or by pressing the + button</source>
        <translation>Öffnen Sie einen neuen Anfrage-Tab mit Strg+T oder über die Schaltfläche +</translation>
    </message>
    <message>
        <source>Cookies</source>
        <translation>Cookies</translation>
    </message>
    <message>
        <source>Ctrl+/ for shortcuts</source>
        <translation>Strg+/ für Tastenkürzel</translation>
    </message>
    <message>
        <source>No Environment</source>
        <translation>Keine Umgebung</translation>
    </message>
    <message>
        <source>New Request Tab</source>
        <translation>Neuer Anfrage-Tab</translation>
    </message>
    <message>
        <source>Close Tab</source>
        <translation>Tab schließen</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Umbenennen</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Duplizieren</translation>
    </message>
    <message>
        <source>Close tab</source>
        <translation>Tab schließen</translation>
    </message>
    <message>
        <source>Close other tabs</source>
        <translation>Andere Tabs schließen</translation>
    </message>
    <message>
        <source>Close all tabs</source>
        <translation>Alle Tabs schließen</translation>
    </message>
    <message>
        <source>(Copy)</source>
        <translation>(Kopie)</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Workspace Actions</source>
        <translation>Aktionen des Arbeitsbereichs</translation>
    </message>
    <message>
        <source>Create Workspace</source>
        <translation>Arbeitsbereich erstellen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Add Cookie</source>
        <translation>Cookie hinzufügen</translation>
    </message>
    <message>
        <source>Edit Cookie</source>
        <translation>Cookie bearbeiten</translation>
    </message>
    <message>
        <source>Rename Workspace</source>
        <translation>Arbeitsbereich umbenennen</translation>
    </message>
    <message>
        <source>Delete "%s"?</source>
        <translation>„%s“ löschen?</translation>
    </message>
    <message>
        <source>New Collection</source>
        <translation>Neue Sammlung</translation>
    </message>
    <message>
        <source>Rename Collection</source>
        <translation>Sammlung umbenennen</translation>
    </message>
    <message>
        <source>Move "%s"</source>
        <translation>„%s“ verschieben</translation>
    </message>
    <message>
        <source>Rename Request</source>
        <translation>Anfrage umbenennen</translation>
    </message>
    <message>
        <source>Save to Collection</source>
        <translation>In Sammlung speichern</translation>
    </message>
    <message>
        <source>Do you want to save?</source>
        <translation>Möchten Sie speichern?</translation>
    </message>
    <message>
        <source>Save changes to "%s"?</source>
        <translation>Änderungen an „%s“ speichern?</translation>
    </message>
    <message>
        <source>Rename Environment</source>
        <translation>Umgebung umbenennen</translation>
    </message>
    <message>
        <source>Create Environment</source>
        <translation>Umgebung erstellen</translation>
    </message>
    <message>
        <source>Keyboard Shortcuts</source>
        <translation>Tastenkürzel</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>Design</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Request Timeout (ms)</source>
        <translation>Zeitlimit für Anfragen (ms)</translation>
    </message>
    <message>
        <source>Follow Redirects</source>
        <translation>Weiterleitungen folgen</translation>
    </message>
    <message>
        <source>Disable SSL Verification</source>
        <translation>SSL-Überprüfung deaktivieren</translation>
    </message>
    <message>
        <source>Insert Spaces on Tab</source>
        <translation>Tab fügt Leerzeichen ein</translation>
    </message>
    <message>
        <source>Tab Width (spaces)</source>
        <translation>Tabbreite (Leerzeichen)</translation>
    </message>
    <message>
        <source>A fast, native API client.</source>
        <translation>Ein schneller, nativer API-Client.</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Git SHA</source>
        <translation>Git-SHA</translation>
    </message>
    <message>
        <source>Links</source>
        <translation>Links</translation>
    </message>
    <message>
        <source>Website</source>
        <translation>Website</translation>
    </message>
    <message>
        <source>Bug Tracker</source>
        <translation>Fehler-Tracker</translation>
    </message>
    <message>
        <source>Third-party attributions</source>
        <translation>Fremdsoftware</translation>
    </message>
    <message>
        <source>libcurl is distributed under the curl license.</source>
        <translation>libcurl wird unter der curl-Lizenz verbreitet.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Report Bug</source>
        <translation>Fehler melden</translation>
    </message>
    <message>
        <source>Ctrl</source>
        <translation>Strg</translation>
    </message>
    <message>
        <source>Shift</source>
        <translation>Umschalt</translation>
    </message>
    <message>
        <source>Enter</source>
        <translation>Eingabe</translation>
    </message>
    <message>
        <source>Up</source>
        <translation>Hoch</translation>
    </message>
    <message>
        <source>Down</source>
        <translation>Runter</translation>
    </message>
    <message>
        <source>Fonts</source>
        <translation>Schriften</translation>
    </message>
    <message>
        <source>Toggle shortcuts dialogs</source>
        <translation>Tastenkürzel-Dialog ein- und ausblenden</translation>
    </message>
    <message>
        <source>New request tab</source>
        <translation>Neuer Anfrage-Tab</translation>
    </message>
    <message>
        <source>New collection or environment</source>
        <translation>Neue Sammlung oder Umgebung</translation>
    </message>
    <message>
        <source>Close the active tab</source>
        <translation>Aktiven Tab schließen</translation>
    </message>
    <message>
        <source>Close the highlighted tab (tab switcher open)</source>
        <translation>Markierten Tab schließen (Tab-Umschalter offen)</translation>
    </message>
    <message>
        <source>Rename the active tab</source>
        <translation>Aktiven Tab umbenennen</translation>
    </message>
    <message>
        <source>Save the active request</source>
        <translation>Aktive Anfrage speichern</translation>
    </message>
    <message>
        <source>Focus and select the URL field</source>
        <translation>URL-Feld fokussieren und markieren</translation>
    </message>
    <message>
        <source>Send the active request (URL field or body editor focused)</source>
        <translation>Aktive Anfrage senden (URL-Feld oder Body-Editor fokussiert)</translation>
    </message>
    <message>
        <source>Reformat the body (body editor focused)</source>
        <translation>Body neu formatieren (Body-Editor fokussiert)</translation>
    </message>
    <message>
        <source>Open the tab switcher</source>
        <translation>Tab-Umschalter öffnen</translation>
    </message>
    <message>
        <source>Move the highlight forward (tab switcher open)</source>
        <translation>Markierung vorwärts bewegen (Tab-Umschalter offen)</translation>
    </message>
    <message>
        <source>Open the tab switcher in reverse</source>
        <translation>Tab-Umschalter rückwärts öffnen</translation>
    </message>
    <message>
        <source>Move the highlight backward (tab switcher open)</source>
        <translation>Markierung rückwärts bewegen (Tab-Umschalter offen)</translation>
    </message>
    <message>
        <source>Move the tab-switcher highlight (tab switcher open)</source>
        <translation>Markierung im Tab-Umschalter bewegen (Tab-Umschalter offen)</translation>
    </message>
    <message>
        <source>Dismiss the tab switcher</source>
        <translation>Tab-Umschalter schließen</translation>
    </message>
    <message>
        <source>Cancel an in-flight action</source>
        <translation>Laufende Aktion abbrechen</translation>
    </message>
    <message>
        <source>Workspace name</source>
        <translation>Name des Arbeitsbereichs</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Erstellen</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Collection name</source>
        <translation>Name der Sammlung</translation>
    </message>
    <message>
        <source>Request name</source>
        <translation>Name der Anfrage</translation>
    </message>
    <message>
        <source>Environment name</source>
        <translation>Name der Umgebung</translation>
    </message>
    <message>
        <source>This will permanently remove the workspace and all of its collections. This action cannot be undone.</source>
        <translation>Der Arbeitsbereich und alle seine Sammlungen werden dauerhaft entfernt. Dies kann nicht rückgängig gemacht werden.</translation>
    </message>
    <message>
        <source>Are you sure you want to permanently delete this collection?</source>
        <translation>Möchten Sie diese Sammlung wirklich dauerhaft löschen?</translation>
    </message>
    <message>
        <source>Are you sure you want to permanently delete this request?</source>
        <translation>Möchten Sie diese Anfrage wirklich dauerhaft löschen?</translation>
    </message>
    <message>
        <source>Are you sure you want to permanently delete this environment?</source>
        <translation>Möchten Sie diese Umgebung wirklich dauerhaft löschen?</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Move this collection to another workspace. It will appear there as a top-level collection.</source>
        <translation>Verschiebt diese Sammlung in einen anderen Arbeitsbereich. Dort erscheint sie auf oberster Ebene.</translation>
    </message>
    <message>
        <source>Move this environment to another workspace.</source>
        <translation>Verschiebt diese Umgebung in einen anderen Arbeitsbereich.</translation>
    </message>
    <message>
        <source>Move</source>
        <translation>Verschieben</translation>
    </message>
    <message>
        <source>Select a collection to save your request to</source>
        <translation>Sammlung für die Anfrage auswählen</translation>
    </message>
    <message>
        <source>No collections yet</source>
        <translation>Noch keine Sammlungen</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Your changes will be lost if you don't save them.</source>
        <translation>Ihre Änderungen gehen verloren, wenn Sie sie nicht speichern.</translation>
    </message>
    <message>
        <source>You have %d tabs with unsaved changes. Do you want to save them?</source>
        <translation>%d Tabs haben ungespeicherte Änderungen. Möchten Sie sie speichern?</translation>
    </message>
    <message>
        <source>Discard Changes</source>
        <translation>Verwerfen</translation>
    </message>
    <message>
        <source>Building the command…</source>
        <translation>Befehl wird erstellt…</translation>
    </message>
    <message>
        <source>Opening request…</source>
        <translation>Anfrage wird geöffnet…</translation>
    </message>
    <message>
        <source>Opening your saved tabs…</source>
        <translation>Ihre gespeicherten Tabs werden geöffnet…</translation>
    </message>
    <message>
        <source>Waiting for response…</source>
        <translation>Warte auf Antwort…</translation>
    </message>
    <message>
        <source>Response</source>
        <translation>Antwort</translation>
    </message>
    <message>
        <source>Send a request to get a response</source>
        <translation>Senden Sie eine Anfrage, um eine Antwort zu erhalten</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Senden</translation>
    </message>
    <message>
        <source>Show cURL command</source>
        <translation>cURL-Befehl anzeigen</translation>
    </message>
    <message>
        <source>Enter URL or paste text</source>
        <translation>URL eingeben oder Text einfügen</translation>
    </message>
    <message>
        <source>No value set</source>
        <translation>Kein Wert gesetzt</translation>
    </message>
    <message>
        <source>Query Parameters</source>
        <translation>Query-Parameter</translation>
    </message>
    <message>
        <source>Bulk edit</source>
        <translation>Als Text bearbeiten</translation>
    </message>
    <message>
        <source>This query parameter is overridden by the API key set in the Authorization tab.</source>
        <translation>Dieser Query-Parameter wird vom API-Schlüssel im Tab „Authorization“ überschrieben.</translation>
    </message>
    <message>
        <source>Add New</source>
        <translation>Neu hinzufügen</translation>
    </message>
    <message>
        <source>Path Parameters</source>
        <translation>Pfadparameter</translation>
    </message>
    <message>
        <source>Key</source>
        <translation>Schlüssel</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Wert</translation>
    </message>
    <message>
        <source>Headers</source>
        <translation>Header</translation>
    </message>
    <message>
        <source>Headers are listed one per line
Keys and values are separated by :
Prepend // to any line to disable that header</source>
        <translation>Ein Header pro Zeile
Schlüssel und Wert werden durch : getrennt
Ein vorangestelltes // deaktiviert den Header dieser Zeile</translation>
    </message>
    <message>
        <source>This header is overridden by the Authorization tab settings.</source>
        <translation>Dieser Header wird von den Einstellungen im Tab „Authorization“ überschrieben.</translation>
    </message>
    <message>
        <source>This header is overridden by the API key set in the Authorization tab.</source>
        <translation>Dieser Header wird vom API-Schlüssel im Tab „Authorization“ überschrieben.</translation>
    </message>
    <message>
        <source>This header is overridden by the cookie jar. The jar holds cookies that curl sends automatically, replacing this value.</source>
        <translation>Dieser Header wird vom Cookie-Speicher überschrieben. Er enthält Cookies, die curl automatisch anstelle dieses Werts sendet.</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Bearbeiten</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Vorschau</translation>
    </message>
    <message>
        <source>Enter description (Markdown)</source>
        <translation>Beschreibung eingeben (Markdown)</translation>
    </message>
    <message>
        <source>Nothing to preview</source>
        <translation>Keine Vorschau vorhanden</translation>
    </message>
    <message>
        <source>No environment selected</source>
        <translation>Keine Umgebung ausgewählt</translation>
    </message>
    <message>
        <source>Not set in this environment</source>
        <translation>In dieser Umgebung nicht gesetzt</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Kein Body</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>JSON</source>
        <translation>JSON</translation>
    </message>
    <message>
        <source>HTML</source>
        <translation>HTML</translation>
    </message>
    <message>
        <source>XML</source>
        <translation>XML</translation>
    </message>
    <message>
        <source>multipart/form-data</source>
        <translation>multipart/form-data</translation>
    </message>
    <message>
        <source>x-www-form-urlencoded</source>
        <translation>x-www-form-urlencoded</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>No body will be sent with the request.</source>
        <translation>Mit der Anfrage wird kein Body gesendet.</translation>
    </message>
    <message>
        <source>Enter body</source>
        <translation>Body eingeben</translation>
    </message>
    <message>
        <source>Line %d, Column %d</source>
        <translation>Zeile %d, Spalte %d</translation>
    </message>
    <message>
        <source>No file selected</source>
        <translation>Keine Datei ausgewählt</translation>
    </message>
    <message>
        <source>Select file</source>
        <translation>Datei auswählen</translation>
    </message>
    <message>
        <source>Content Type</source>
        <translation>Inhaltstyp</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>Upload file</source>
        <translation>Datei hochladen</translation>
    </message>
    <message>
        <source>%d files</source>
        <translation>%d Dateien</translation>
    </message>
    <message>
        <source>Inherit from parent</source>
        <translation>Vom übergeordneten Element erben</translation>
    </message>
    <message>
        <source>No Auth</source>
        <translation>Keine Autorisierung</translation>
    </message>
    <message>
        <source>Basic</source>
        <translation>Basic</translation>
    </message>
    <message>
        <source>Prefixed Token</source>
        <translation>Token mit Präfix</translation>
    </message>
    <message>
        <source>API Key</source>
        <translation>API-Schlüssel</translation>
    </message>
    <message>
        <source>Authorization</source>
        <translation>Autorisierung</translation>
    </message>
    <message>
        <source>Inherits %s authorization from a parent collection.</source>
        <translation>Erbt die Autorisierung %s von einer übergeordneten Sammlung.</translation>
    </message>
    <message>
        <source>No authorization is inherited from a parent collection.</source>
        <translation>Es wird keine Autorisierung von einer übergeordneten Sammlung geerbt.</translation>
    </message>
    <message>
        <source>This request will not send any authorization.</source>
        <translation>Diese Anfrage sendet keine Autorisierung.</translation>
    </message>
    <message>
        <source>"Bearer" prefix will be used when no prefix is specified.</source>
        <translation>Ohne angegebenes Präfix wird „Bearer“ verwendet.</translation>
    </message>
    <message>
        <source>Add to</source>
        <translation>Ziel</translation>
    </message>
    <message>
        <source>Header</source>
        <translation>Header</translation>
    </message>
    <message>
        <source>Query Param</source>
        <translation>Query-Parameter</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Token</source>
        <translation>Token</translation>
    </message>
    <message>
        <source>SSE</source>
        <translation>SSE</translation>
    </message>
    <message>
        <source>Pretty</source>
        <translation>Formatiert</translation>
    </message>
    <message>
        <source>Raw</source>
        <translation>Roh</translation>
    </message>
    <message>
        <source>Time: %s</source>
        <translation>Zeit: %s</translation>
    </message>
    <message>
        <source>Size: %s</source>
        <translation>Größe: %s</translation>
    </message>
    <message>
        <source>Show escaped unicode</source>
        <translation>Unicode-Escapes anzeigen</translation>
    </message>
    <message>
        <source>Wrap</source>
        <translation>Umbrechen</translation>
    </message>
    <message>
        <source>Connection closed.</source>
        <translation>Verbindung geschlossen.</translation>
    </message>
    <message>
        <source>Connection established.</source>
        <translation>Verbindung hergestellt.</translation>
    </message>
    <message>
        <source>No response headers</source>
        <translation>Keine Antwort-Header</translation>
    </message>
    <message>
        <source>This cookie was not stored: it is marked Secure, and the response came over plaintext HTTP. Send the request over https:// to keep it.</source>
        <translation>Dieses Cookie wurde nicht gespeichert: Es ist als Secure markiert, die Antwort kam aber über unverschlüsseltes HTTP. Senden Sie die Anfrage über https://, um es zu behalten.</translation>
    </message>
    <message>
        <source>Collections</source>
        <translation>Sammlungen</translation>
    </message>
    <message>
        <source>Environments</source>
        <translation>Umgebungen</translation>
    </message>
    <message>
        <source>Create a new collection or import one to get started</source>
        <translation>Erstellen oder importieren Sie eine Sammlung, um loszulegen</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>Importieren</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Neu</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>No results</source>
        <translation>Keine Treffer</translation>
    </message>
    <message>
        <source>No collections or requests match "%s"</source>
        <translation>Keine Sammlung und keine Anfrage passt zu „%s“</translation>
    </message>
    <message>
        <source>Collection is empty</source>
        <translation>Sammlung ist leer</translation>
    </message>
    <message>
        <source>New Request</source>
        <translation>Neue Anfrage</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>Neuer Ordner</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Exportieren</translation>
    </message>
    <message>
        <source>Move to Workspace</source>
        <translation>Verschieben nach…</translation>
    </message>
    <message>
        <source>No environments yet</source>
        <translation>Noch keine Umgebungen</translation>
    </message>
    <message>
        <source>Create a new environment or import one to get started</source>
        <translation>Erstellen oder importieren Sie eine Umgebung, um loszulegen</translation>
    </message>
    <message>
        <source>New Environment</source>
        <translation>Neue Umgebung</translation>
    </message>
    <message>
        <source>This variable is overridden because the same key appears later and is enabled</source>
        <translation>Diese Variable wird überschrieben, weil derselbe Schlüssel weiter unten aktiviert vorkommt</translation>
    </message>
    <message>
        <source>This workspace's cookies are unavailable.</source>
        <translation>Die Cookies dieses Arbeitsbereichs sind nicht verfügbar.</translation>
    </message>
    <message>
        <source>No cookies yet. They'll appear here as responses set them.</source>
        <translation>Noch keine Cookies. Sie erscheinen hier, sobald Antworten sie setzen.</translation>
    </message>
    <message>
        <source>Clear All</source>
        <translation>Alle löschen</translation>
    </message>
    <message>
        <source>Cookies cleared</source>
        <translation>Cookies gelöscht</translation>
    </message>
    <message>
        <source>Secure</source>
        <translation>Secure</translation>
    </message>
    <message>
        <source>HttpOnly</source>
        <translation>HttpOnly</translation>
    </message>
    <message>
        <source>Session</source>
        <translation>Sitzung</translation>
    </message>
    <message>
        <source>Expires</source>
        <translation>Läuft ab</translation>
    </message>
    <message>
        <source>Expired</source>
        <translation>Abgelaufen</translation>
    </message>
    <message>
        <source>Domain</source>
        <translation>Domain</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Pfad</translation>
    </message>
    <message>
        <source>Expires (unix seconds, blank = session)</source>
        <translation>Ablauf (Unix-Sekunden, leer = Sitzung)</translation>
    </message>
    <message>
        <source>Include Subdomains</source>
        <translation>Subdomains einschließen</translation>
    </message>
    <message>
        <source>Out of memory: %v</source>
        <translation>Nicht genug Speicher: %v</translation>
    </message>
    <message>
        <source>Couldn't read the file: %v</source>
        <translation>Die Datei konnte nicht gelesen werden: %v</translation>
    </message>
    <message>
        <source>Not valid JSON: %v</source>
        <translation>Kein gültiges JSON: %v</translation>
    </message>
    <message>
        <source>Invalid Postman collection: %v</source>
        <translation>Ungültige Postman-Sammlung: %v</translation>
    </message>
    <message>
        <source>Invalid Insomnia (v4) collection: %v</source>
        <translation>Ungültige Insomnia-Sammlung (v4): %v</translation>
    </message>
    <message>
        <source>No workspace found in the Insomnia file</source>
        <translation>Die Insomnia-Datei enthält keinen Arbeitsbereich</translation>
    </message>
    <message>
        <source>Unrecognized collection format (expected Postman or Insomnia v4)</source>
        <translation>Unbekanntes Sammlungsformat (erwartet: Postman oder Insomnia v4)</translation>
    </message>
    <message>
        <source>Collection imported successfully</source>
        <translation>Sammlung erfolgreich importiert</translation>
    </message>
    <message>
        <source>Failed to import collection: %s</source>
        <translation>Sammlung konnte nicht importiert werden: %s</translation>
    </message>
    <message>
        <source>Unrecognized environment format (expected a Postman environment)</source>
        <translation>Unbekanntes Umgebungsformat (erwartet: Postman-Umgebung)</translation>
    </message>
    <message>
        <source>Invalid Postman environment: %v</source>
        <translation>Ungültige Postman-Umgebung: %v</translation>
    </message>
    <message>
        <source>Environment imported successfully</source>
        <translation>Umgebung erfolgreich importiert</translation>
    </message>
    <message>
        <source>Failed to import environment: %s</source>
        <translation>Umgebung konnte nicht importiert werden: %s</translation>
    </message>
    <message>
        <source>Couldn't encode the environment: %v</source>
        <translation>Die Umgebung konnte nicht kodiert werden: %v</translation>
    </message>
    <message>
        <source>Couldn't write the file: %v</source>
        <translation>Die Datei konnte nicht geschrieben werden: %v</translation>
    </message>
    <message>
        <source>Couldn't read the collection from the local store</source>
        <translation>Die Sammlung konnte nicht aus dem lokalen Speicher gelesen werden</translation>
    </message>
    <message>
        <source>Couldn't read the environment from the local store</source>
        <translation>Die Umgebung konnte nicht aus dem lokalen Speicher gelesen werden</translation>
    </message>
    <message>
        <source>Couldn't read the request "%s" from the local store</source>
        <translation>Die Anfrage „%s“ konnte nicht aus dem lokalen Speicher gelesen werden</translation>
    </message>
    <message>
        <source>Environment exported successfully</source>
        <translation>Umgebung erfolgreich exportiert</translation>
    </message>
    <message>
        <source>Failed to export environment: %s</source>
        <translation>Umgebung konnte nicht exportiert werden: %s</translation>
    </message>
    <message>
        <source>Couldn't encode the collection: %v</source>
        <translation>Die Sammlung konnte nicht kodiert werden: %v</translation>
    </message>
    <message>
        <source>Collection exported successfully</source>
        <translation>Sammlung erfolgreich exportiert</translation>
    </message>
    <message>
        <source>Failed to export collection: %s</source>
        <translation>Sammlung konnte nicht exportiert werden: %s</translation>
    </message>
    <message>
        <source>Imported files to re-select before sending: %d</source>
        <translation>Vor dem Senden erneut auszuwählende importierte Dateien: %d</translation>
    </message>
    <message>
        <source>Folders are nested more than 128 levels deep</source>
        <translation>Die Ordner sind mehr als 128 Ebenen tief verschachtelt</translation>
    </message>
    <message>
        <source>Couldn't save it to the local store</source>
        <translation>Sie konnte nicht im lokalen Speicher gesichert werden</translation>
    </message>
    <message>
        <source>Another import is still running. Try again when it has finished.</source>
        <translation>Ein anderer Import läuft noch. Versuchen Sie es erneut, wenn er abgeschlossen ist.</translation>
    </message>
    <message>
        <source>The workspace it was imported into was deleted</source>
        <translation>Der Arbeitsbereich, in den sie importiert wurde, wurde gelöscht</translation>
    </message>
    <message>
        <source>Importing %s…</source>
        <translation>Importiere %s…</translation>
    </message>
    <message>
        <source>%s License</source>
        <translation>%s-Lizenz</translation>
    </message>
    <message>
        <source>Portions of this software are copyright © 2022 The FreeType Project (www.freetype.org). All rights reserved.</source>
        <translation>Teile dieser Software unterliegen dem Copyright © 2022 The FreeType Project (www.freetype.org). Alle Rechte vorbehalten.</translation>
    </message>
    <message>
        <source>HarfBuzz is distributed under the MIT license.</source>
        <translation>HarfBuzz wird unter der MIT-Lizenz verbreitet.</translation>
    </message>
    <message>
        <source>GNU FriBidi is distributed under the GNU Lesser General Public License, version 2.1 or later, and is used as a shared library that you may replace.</source>
        <translation>GNU FriBidi wird unter der GNU Lesser General Public License, Version 2.1 oder später, verbreitet und als gemeinsam genutzte Bibliothek verwendet, die Sie ersetzen können.</translation>
    </message>
    <message>
        <source>SDL2 is distributed under the zlib license.</source>
        <translation>SDL2 wird unter der zlib-Lizenz verbreitet.</translation>
    </message>
    <message>
        <source>SQLite is in the public domain.</source>
        <translation>SQLite ist gemeinfrei.</translation>
    </message>
    <message>
        <source>Red Hat Display, Red Hat Mono and Tajawal are distributed under the SIL Open Font License 1.1.</source>
        <translation>Red Hat Display, Red Hat Mono und Tajawal werden unter der SIL Open Font License 1.1 verbreitet.</translation>
    </message>
    <message>
        <source>cmark is distributed under the BSD 2-Clause license, parts of it under the MIT license, its case-folding table under the Unicode license.</source>
        <translation>cmark wird unter der BSD-2-Clause-Lizenz verbreitet, Teile davon unter der MIT-Lizenz, seine Tabelle der Groß-/Kleinschreibung unter der Unicode-Lizenz.</translation>
    </message>
    <message>
        <source>xxHash is distributed under the BSD 2-Clause license.</source>
        <translation>xxHash wird unter der BSD-2-Clause-Lizenz verbreitet.</translation>
    </message>
    <message>
        <source>utf8proc is distributed under the MIT license, its Unicode data under the Unicode license.</source>
        <translation>utf8proc wird unter der MIT-Lizenz verbreitet, seine Unicode-Daten unter der Unicode-Lizenz.</translation>
    </message>
    <message>
        <source>libsodium is distributed under the ISC license; parts of it are in the public domain or under CC0 1.0.</source>
        <translation>libsodium wird unter der ISC-Lizenz verbreitet; Teile davon sind gemeinfrei oder stehen unter CC0 1.0.</translation>
    </message>
    <message>
        <source>pugixml is distributed under the MIT license.</source>
        <translation>pugixml wird unter der MIT-Lizenz verbreitet.</translation>
    </message>
    <message>
        <source>fmt is distributed under the MIT license.</source>
        <translation>fmt wird unter der MIT-Lizenz verbreitet.</translation>
    </message>
    <message>
        <source>spdlog is distributed under the MIT license.</source>
        <translation>spdlog wird unter der MIT-Lizenz verbreitet.</translation>
    </message>
    <message>
        <source>Your open tabs could not be read from the store, and nothing of them could be kept.</source>
        <translation>Ihre offenen Tabs konnten nicht aus dem Speicher gelesen werden, und nichts davon konnte aufbewahrt werden.</translation>
    </message>
    <message>
        <source>Open tabs that could not be read: %s. What could be read of them is kept in the store as %s.</source>
        <translation>Offene Tabs, die nicht gelesen werden konnten: %s. Was davon gelesen werden konnte, wird im Speicher als %s aufbewahrt.</translation>
    </message>
    <message>
        <source>Open tabs that could not be read: %s. They stay in the store as they were.</source>
        <translation>Offene Tabs, die nicht gelesen werden konnten: %s. Sie bleiben unverändert im Speicher.</translation>
    </message>
    <message>
        <source>Open tabs that could not be read: %s. Nothing of them could be kept.</source>
        <translation>Offene Tabs, die nicht gelesen werden konnten: %s. Nichts davon konnte aufbewahrt werden.</translation>
    </message>
    <message>
        <source>Your open tabs could not be read; they were kept in the store as %s.</source>
        <translation>Ihre offenen Tabs konnten nicht gelesen werden; sie wurden im Speicher als %s aufbewahrt.</translation>
    </message>
    <message>
        <source>Your open tabs could not be saved: %s</source>
        <translation>Ihre offenen Tabs konnten nicht gespeichert werden: %s</translation>
    </message>
    <message>
        <source>Your open tabs are saved again.</source>
        <translation>Ihre offenen Tabs werden wieder gespeichert.</translation>
    </message>
    <message>
        <source>Your collections and environments could not be saved: %s</source>
        <translation>Ihre Sammlungen und Umgebungen konnten nicht gespeichert werden: %s</translation>
    </message>
    <message>
        <source>Your collections and environments are saved again.</source>
        <translation>Ihre Sammlungen und Umgebungen werden wieder gespeichert.</translation>
    </message>
    <message>
        <source>Your settings could not be saved: %s</source>
        <translation>Ihre Einstellungen konnten nicht gespeichert werden: %s</translation>
    </message>
    <message>
        <source>Your settings are saved again.</source>
        <translation>Ihre Einstellungen werden wieder gespeichert.</translation>
    </message>
    <message>
        <source>Your cookies could not be saved: %s</source>
        <translation>Ihre Cookies konnten nicht gespeichert werden: %s</translation>
    </message>
    <message>
        <source>Your cookies are saved again.</source>
        <translation>Ihre Cookies werden wieder gespeichert.</translation>
    </message>
    <message>
        <source>Your requests could not be saved: %s</source>
        <translation>Ihre Anfragen konnten nicht gespeichert werden: %s</translation>
    </message>
    <message>
        <source>Your requests are saved again.</source>
        <translation>Ihre Anfragen werden wieder gespeichert.</translation>
    </message>
    <message>
        <source>Tallowfern could not save everything before closing:</source>
        <translation>Tallowfern konnte vor dem Beenden nicht alles speichern:</translation>
    </message>
    <message>
        <source>%s and %d more</source>
        <translation>%s und %d weitere</translation>
    </message>
    <message>
        <source>The data file %s is damaged and could not be rebuilt (%s); a copy of it is kept beside it as %s. Nothing is saved in this run.</source>
        <translation>Die Datendatei %s ist beschädigt und konnte nicht neu aufgebaut werden (%s); eine Kopie liegt daneben als %s. In diesem Programmlauf wird nichts gespeichert.</translation>
    </message>
    <message>
        <source>requests of %s</source>
        <translation>Anfragen von %s</translation>
    </message>
    <message>
        <source>the saved content of requests in %s</source>
        <translation>der gespeicherte Inhalt von Anfragen in %s</translation>
    </message>
    <message>
        <source>your open tabs</source>
        <translation>Ihre offenen Tabs</translation>
    </message>
    <message>
        <source>the content of 1 open tab</source>
        <translation>der Inhalt von 1 offenen Tab</translation>
    </message>
    <message>
        <source>the content of %d open tabs</source>
        <translation>der Inhalt von %d offenen Tabs</translation>
    </message>
    <message>
        <source>some cookies</source>
        <translation>einige Cookies</translation>
    </message>
    <message>
        <source>1 other stored value</source>
        <translation>1 weiterer gespeicherter Wert</translation>
    </message>
    <message>
        <source>%d other stored values</source>
        <translation>%d weitere gespeicherte Werte</translation>
    </message>
    <message>
        <source>The data file %s was damaged and has been rebuilt with everything in it; the damaged file is kept beside it as %s.</source>
        <translation>Die Datendatei %s war beschädigt und wurde mit ihrem ganzen Inhalt neu aufgebaut; die beschädigte Datei liegt daneben als %s.</translation>
    </message>
    <message>
        <source>The data file %s was damaged and has been rebuilt; the damaged file is kept beside it as %s. Left out: %s.</source>
        <translation>Die Datendatei %s war beschädigt und wurde neu aufgebaut; die beschädigte Datei liegt daneben als %s. Nicht übernommen: %s.</translation>
    </message>
    <message>
        <source>the data file is damaged and nothing is saved in this run</source>
        <translation>die Datendatei ist beschädigt, und in diesem Programmlauf wird nichts gespeichert</translation>
    </message>
    <message>
        <source>the data file is damaged; saving waits until it is rebuilt after the import</source>
        <translation>die Datendatei ist beschädigt; das Speichern wartet, bis sie nach dem Import neu aufgebaut ist</translation>
    </message>
    <message>
        <source>The data folder %s cannot be written. Changes made now will not be saved, and the latest saved changes, held only in the write-ahead log, are not shown.</source>
        <translation>In den Datenordner %s kann nicht geschrieben werden. Änderungen, die Sie jetzt vornehmen, werden nicht gespeichert, und die zuletzt gespeicherten Änderungen, die nur im Write-Ahead-Log stehen, werden nicht angezeigt.</translation>
    </message>
    <message>
        <source>The data file %s cannot be written. Changes made now will not be saved.</source>
        <translation>In die Datendatei %s kann nicht geschrieben werden. Änderungen, die Sie jetzt vornehmen, werden nicht gespeichert.</translation>
    </message>
    <message>
        <source>The data file %s cannot be written. Changes made now will not be saved, and the latest saved changes, held only in the write-ahead log, are not shown.</source>
        <translation>In die Datendatei %s kann nicht geschrieben werden. Änderungen, die Sie jetzt vornehmen, werden nicht gespeichert, und die zuletzt gespeicherten Änderungen, die nur im Write-Ahead-Log stehen, werden nicht angezeigt.</translation>
    </message>
    <message>
        <source>the data folder cannot be written</source>
        <translation>in den Datenordner kann nicht geschrieben werden</translation>
    </message>
    <message>
        <source>the data file cannot be written</source>
        <translation>in die Datendatei kann nicht geschrieben werden</translation>
    </message>
    <message>
        <source>the data file is damaged</source>
        <translation>die Datendatei ist beschädigt</translation>
    </message>
    <message>
        <source>your saved data could not be loaded</source>
        <translation>Ihre gespeicherten Daten konnten nicht geladen werden</translation>
    </message>
    <message>
        <source>Collection imported, but it will not be saved: %s</source>
        <translation>Sammlung importiert, sie wird aber nicht gespeichert: %s</translation>
    </message>
    <message>
        <source>Environment imported, but it will not be saved: %s</source>
        <translation>Umgebung importiert, sie wird aber nicht gespeichert: %s</translation>
    </message>
    <message>
        <source>Your saved data could not be opened: %s. Changes made now are kept and saved once it opens.</source>
        <translation>Ihre gespeicherten Daten konnten nicht geöffnet werden: %s. Änderungen, die Sie jetzt vornehmen, bleiben erhalten und werden gespeichert, sobald sie sich öffnen lassen.</translation>
    </message>
    <message>
        <source>Your data cannot be saved yet: %s. Changes made now are kept and saved once that is possible.</source>
        <translation>Ihre Daten können noch nicht gespeichert werden: %s. Änderungen, die Sie jetzt vornehmen, bleiben erhalten und werden gespeichert, sobald das möglich ist.</translation>
    </message>
    <message>
        <source>Your data can be saved again, and the changes made meanwhile are saved.</source>
        <translation>Ihre Daten können wieder gespeichert werden, und die Änderungen aus der Zwischenzeit sind gespeichert.</translation>
    </message>
    <message>
        <source>"%v" specified in the body is a folder, not a file</source>
        <translation>„%v“, im Body angegeben, ist ein Ordner, keine Datei</translation>
    </message>
    <message>
        <source>"%v" specified in the body is a named pipe, not a file</source>
        <translation>„%v“, im Body angegeben, ist eine Named Pipe, keine Datei</translation>
    </message>
    <message>
        <source>"%v" specified in the body is a device, not a file</source>
        <translation>„%v“, im Body angegeben, ist ein Gerät, keine Datei</translation>
    </message>
    <message>
        <source>"%v" specified in the body is a socket, not a file</source>
        <translation>„%v“, im Body angegeben, ist ein Socket, keine Datei</translation>
    </message>
    <message>
        <source>"%v" of form field "%s" is a named pipe, not a file</source>
        <translation>„%v“ des Formularfelds „%s“ ist eine Named Pipe, keine Datei</translation>
    </message>
    <message>
        <source>"%v" of form field "%s" is a device, not a file</source>
        <translation>„%v“ des Formularfelds „%s“ ist ein Gerät, keine Datei</translation>
    </message>
    <message>
        <source>"%v" of form field "%s" is a socket, not a file</source>
        <translation>„%v“ des Formularfelds „%s“ ist ein Socket, keine Datei</translation>
    </message>
    <message>
        <source>Failed to read "%v", the file of the body: %s</source>
        <translation>„%v“, die Datei des Bodys, konnte nicht gelesen werden: %s</translation>
    </message>
    <message>
        <source>"%v", the file of the body, ended before all of it was sent</source>
        <translation>„%v“, die Datei des Bodys, endete, bevor sie ganz gesendet war</translation>
    </message>
    <message>
        <source>Failed to read "%v" of form field "%s": %s</source>
        <translation>„%v“ des Formularfelds „%s“ konnte nicht gelesen werden: %s</translation>
    </message>
    <message>
        <source>"%v" of form field "%s" ended before all of it was sent</source>
        <translation>„%v“ des Formularfelds „%s“ endete, bevor sie ganz gesendet war</translation>
    </message>
    <message>
        <source>This request is still opening. Try again once it is open.</source>
        <translation>Diese Anfrage wird noch geöffnet. Versuchen Sie es erneut, sobald sie geöffnet ist.</translation>
    </message>
    <message>
        <source>"%s" is still opening and was not saved. Try again once it is open.</source>
        <translation>„%s“ wird noch geöffnet und wurde nicht gespeichert. Versuchen Sie es erneut, sobald die Anfrage geöffnet ist.</translation>
    </message>
    <message>
        <source>Saving once "%s" has opened…</source>
        <translation>Wird gespeichert, sobald „%s“ geöffnet ist…</translation>
    </message>
    <message>
        <source>Formatting the body…</source>
        <translation>Body wird formatiert…</translation>
    </message>
    <message>
        <source>Format was not applied: the body was edited while it ran.</source>
        <translation>Die Formatierung wurde nicht übernommen: Der Body wurde währenddessen bearbeitet.</translation>
    </message>
</context>
</TS>
