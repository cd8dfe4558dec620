# Vellumtone text tranform script
[proc5]
name=Tidy file names
active=0
act1=1
act2=0
act3=0
s=0
c=4
t=--FILENAME
order=5
[func0]
1=%%%%%%
2=%%%
3=0
4=proc5
5=0
[func1]
1=%%%-%%%-%%%
2=%%%-%%%
3=0
4=proc5
5=0
